// The about window's rules without drawing: the rain's drop table with a fixed seed, the
// panel's slide and the Info menu's guard.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "services/about_model.h"

namespace fw {
namespace {

struct RecordedCell {
  int x, y;
  char16_t c;  // 0: cleared
  TRainColour colour;
};

class RecordingCanvas : public TRainCanvas {
 public:
  void ClearCell(int x, int y) override { cells.push_back({x, y, 0, {}}); }
  void DrawCell(int x, int y, char16_t c, TRainColour colour) override {
    cells.push_back({x, y, c, colour});
  }
  std::vector<RecordedCell> cells;
};

TEST(Rain, TwoDropsPerColumnAtMostFiveThousand) {
  TRain rain(7);
  rain.SetupRain(446, 374);  // the window's outer size at 100 %
  EXPECT_EQ(rain.MatrixWidth(), 55);
  EXPECT_EQ(rain.MatrixHeight(), 31);
  ASSERT_EQ(rain.RainDropCount(), 110);
  std::set<int> speeds;
  for (int i = 0; i < rain.RainDropCount(); ++i) {
    const TRainDrop& d = rain.Drops()[static_cast<std::size_t>(i)];
    EXPECT_EQ(d.Column, i % 55);
    EXPECT_GE(d.Row, 0);
    EXPECT_LE(d.Row, 30);
    EXPECT_GE(d.Speed, 1);
    EXPECT_LE(d.Speed, 3);
    EXPECT_GE(d.Brightness, 0);
    EXPECT_LE(d.Brightness, 99);
    speeds.insert(d.Speed);
  }
  EXPECT_EQ(speeds.size(), 3u);

  rain.SetupRain(8 * 4000, 120);  // 8,000 wanted
  EXPECT_EQ(rain.RainDropCount(), kMaxRainDrops);
  rain.AddRainDrop();
  EXPECT_EQ(rain.RainDropCount(), kMaxRainDrops);
  rain.SetupRain(4, 4);  // too small for one column
  EXPECT_EQ(rain.RainDropCount(), 0);
}

TEST(Rain, EachTickDrawsHeadAndTrailClearsTheTailAndFallsBySpeed) {
  TRain rain(11);
  rain.SetupRain(16, 120);  // 2 columns, 10 rows, 4 drops
  const std::vector<TRainDrop> before = rain.Drops();
  RecordingCanvas canvas;
  rain.RainStep(canvas);
  EXPECT_EQ(rain.RainTick(), 1);
  std::size_t k = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const TRainDrop& d = before[i];
    const int x = d.Column * kRainCharWidth;
    int tail = d.Row - 40;
    while (tail < 0)
      tail += 11;
    ASSERT_LT(k, canvas.cells.size());
    EXPECT_EQ(canvas.cells[k].c, 0);  // the tail's cell is cleared first
    EXPECT_EQ(canvas.cells[k].y, tail * kRainCharHeight);
    ++k;
    const char16_t c = rain.Drops()[i].Character;
    EXPECT_TRUE(c == u'q' || c == u'v' || c == u'x');
    if (d.Row > 0) {
      EXPECT_EQ(canvas.cells[k].y, (d.Row - 1) * kRainCharHeight);
      EXPECT_EQ(canvas.cells[k].colour, TRain::TrailColour(d.Brightness));
      ++k;
    }
    EXPECT_EQ(canvas.cells[k].x, x);
    EXPECT_EQ(canvas.cells[k].y, d.Row * kRainCharHeight);
    EXPECT_EQ(canvas.cells[k].c, c);
    EXPECT_EQ(canvas.cells[k].colour, TRain::HeadColour(d.Brightness));
    ++k;
    // Tick 0: every speed divides it, so every drop falls one row.
    EXPECT_EQ(rain.Drops()[i].Row, d.Row + 1);
  }
  EXPECT_EQ(k, canvas.cells.size());

  // Over many ticks a drop moves once every `speed` ticks and starts again at the top after
  // row 11 (two rows below the grid).
  for (int tick = 1; tick < 300; ++tick) {
    const std::vector<TRainDrop> prev = rain.Drops();
    rain.RainStep(canvas);
    for (std::size_t i = 0; i < prev.size(); ++i) {
      const TRainDrop& now = rain.Drops()[i];
      if (tick % prev[i].Speed != 0) {
        EXPECT_EQ(now.Row, prev[i].Row);
      } else if (prev[i].Row + 1 > 11) {
        EXPECT_EQ(now.Row, 0);
      } else {
        EXPECT_EQ(now.Row, prev[i].Row + 1);
      }
    }
  }
}

TEST(Rain, ColoursAreGreenWithALittleRedAndBlue) {
  EXPECT_EQ(TRain::HeadColour(99), (TRainColour{148, 252, 98}));
  EXPECT_EQ(TRain::TrailColour(99), (TRainColour{49, 84, 32}));
  EXPECT_EQ(TRain::HeadColour(0), (TRainColour{0, 0, 0}));
  EXPECT_EQ(TRain::HeadColour(50), (TRainColour{74, 127, 49}));
}

TEST(EggSlide, OneSlideAtATimeAndBackOnlyWhenItHasEnded) {
  TEggSlide slide;
  EXPECT_TRUE(slide.Return());
  EXPECT_TRUE(slide.Start());
  EXPECT_FALSE(slide.Start());  // a second double-click during the slide
  EXPECT_FALSE(slide.Return());
  int left = 48, steps = 0;
  while (slide.Running()) {
    left = slide.Step(left, 446);
    ++steps;
  }
  EXPECT_EQ(left, 448);  // the first step beyond the client width
  EXPECT_EQ(steps, 80);
  EXPECT_TRUE(slide.Return());
  EXPECT_TRUE(slide.Start());
}

TEST(ButtonMenuGuard, TheClickThatClosesTheMenuDoesNotReopenIt) {
  TButtonMenuGuard guard;
  int button = 0, other = 0, menu = 0;
  EXPECT_TRUE(guard.ShouldOpen(&button, &menu, 1000));
  guard.Closed(&button, &menu, 2000);
  EXPECT_FALSE(guard.ShouldOpen(&button, &menu, 2050));  // the closing click
  EXPECT_TRUE(guard.ShouldOpen(&button, &menu, 2060));   // forgotten: the next click opens
  guard.Closed(&button, &menu, 3000);
  EXPECT_TRUE(guard.ShouldOpen(&button, &menu, 3100));  // 100 ms later
  guard.Closed(&button, &menu, 4000);
  EXPECT_TRUE(guard.ShouldOpen(&other, &menu, 4010));  // another button
}

}  // namespace
}  // namespace fw
