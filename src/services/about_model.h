// What the about window does that is not drawing: the falling letters ("rain"), the slide that
// uncovers the hidden picture, and the guard that keeps a click on "Info" from reopening the
// menu that click has just closed.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace fw {

inline constexpr int kMaxRainDrops = 5000;
inline constexpr char16_t kRainChars[] = u"qvx";
inline constexpr int kRainCharWidth = 8;
inline constexpr int kRainCharHeight = 12;
inline constexpr int kRainTailLength = 40;  // rows between a drop's head and the cell it clears

struct TRainDrop {
  int Column = 0;
  int Row = 0;
  int Speed = 1;       // moves one row every Speed ticks, 1 to 3
  int Brightness = 0;  // 0 to 99
  char16_t Character = 0;
};

struct TRainColour {
  int Red = 0, Green = 0, Blue = 0;
  bool operator==(const TRainColour&) const = default;
};

// Where the rain draws: cells of kRainCharWidth x kRainCharHeight pixels at (x, y).
class TRainCanvas {
 public:
  virtual ~TRainCanvas() = default;
  virtual void ClearCell(int x, int y) = 0;  // black
  // The character on a black cell.
  virtual void DrawCell(int x, int y, char16_t c, TRainColour colour) = 0;
};

class TRain {
 public:
  explicit TRain(std::uint32_t seed = std::random_device{}());

  // SetupRain: the grid of the given outer size (columns = width div 8, rows = height div 12)
  // and two drops per column (at most kMaxRainDrops).
  void SetupRain(int bitmapWidth, int bitmapHeight);
  void AddRainDrop();
  // One tick: each drop, in table order, draws a random character at its head and falls when
  // its speed says so; a drop that leaves the grid starts again at the top.
  void RainStep(TRainCanvas& canvas);

  static TRainColour HeadColour(int brightness);
  static TRainColour TrailColour(int brightness);

  const std::vector<TRainDrop>& Drops() const { return drops_; }
  int RainDropCount() const { return static_cast<int>(drops_.size()); }
  int RainTick() const { return tick_; }
  int MatrixWidth() const { return matrixWidth_; }
  int MatrixHeight() const { return matrixHeight_; }

 private:
  int Random(int from, int to);  // both included
  void DrawRainChar(TRainDrop& drop, char16_t c, TRainCanvas& canvas);

  std::mt19937 random_;
  std::vector<TRainDrop> drops_;
  int tick_ = 0;
  int matrixWidth_ = 0;
  int matrixHeight_ = 0;
};

// The information panel's slide: every 5 ms 5 pixels to the right until it has left the window.
class TEggSlide {
 public:
  bool Running() const { return running_; }
  // A double-click on the program icon: starts the slide unless it runs. True when it started.
  bool Start();
  // One step: the panel's new left; the slide stops once that is beyond the client width.
  int Step(int panelLeft, int clientWidth);
  // A double-click on the picture: ignored while sliding; otherwise the panel is to go back to
  // the centre (true).
  bool Return() const { return !running_; }

 private:
  bool running_ = false;
};

// ShowButtonMenu's memory of the last popup.
class TButtonMenuGuard {
 public:
  static constexpr std::uint64_t kReopenGuardMs = 100;
  // Whether a click on `button` should open `menu` at time `nowMs`: not when the same button's
  // same menu closed less than 100 ms ago (that click closed it); then the memory is cleared.
  bool ShouldOpen(const void* button, const void* menu, std::uint64_t nowMs);
  // The menu has closed.
  void Closed(const void* button, const void* menu, std::uint64_t nowMs);

 private:
  const void* button_ = nullptr;
  const void* menu_ = nullptr;
  std::uint64_t closedAt_ = 0;
};

}  // namespace fw
