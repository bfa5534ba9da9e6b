/*
 * Runs the about window's animations as state machines that draw through a TRainCanvas and leave
 * the timing to the caller. SetupRain must come first: it fixes the grid and fills drops_, which
 * each RainStep then draws and moves by a shared tick counter.
 */
#include "services/about_model.h"

namespace fw {

TRain::TRain(std::uint32_t seed) : random_(seed) {}

int TRain::Random(int from, int to) {
  return std::uniform_int_distribution<int>(from, to)(random_);
}

void TRain::SetupRain(int bitmapWidth, int bitmapHeight) {
  // A 640 x 480 bitmap gives 80 columns and 40 rows, so 160 drops, two per column, since
  // AddRainDrop takes its column from the current count modulo the width.
  matrixWidth_ = bitmapWidth > 0 ? bitmapWidth / kRainCharWidth : 0;
  matrixHeight_ = bitmapHeight > 0 ? bitmapHeight / kRainCharHeight : 0;
  drops_.clear();
  for (int i = 0; i < 2 * matrixWidth_; ++i)
    AddRainDrop();
}

void TRain::AddRainDrop() {
  if (static_cast<int>(drops_.size()) >= kMaxRainDrops || matrixWidth_ <= 0) return;
  TRainDrop drop;
  drop.Column = static_cast<int>(drops_.size()) % matrixWidth_;
  drop.Row = Random(0, matrixHeight_ > 0 ? matrixHeight_ - 1 : 0);
  drop.Speed = Random(1, 3);
  drop.Brightness = Random(0, 99);
  drops_.push_back(drop);
}

TRainColour TRain::HeadColour(int brightness) {
  // Brightness 50 gives b = 127 and a head of {74, 127, 49}; the trail divides by three first,
  // giving {24, 42, 16}.
  const int b = brightness * 255 / 100;
  return {b * 150 / 255, b, b * 100 / 255};
}

TRainColour TRain::TrailColour(int brightness) {
  const int d = brightness * 255 / 100 / 3;
  return {d * 150 / 255, d, d * 100 / 255};
}

void TRain::DrawRainChar(TRainDrop& drop, char16_t c, TRainCanvas& canvas) {
  drop.Character = c;
  const int x = drop.Column * kRainCharWidth;
  int tail = drop.Row - kRainTailLength;
  // Wraps the cell to clear back into the grid: with 40 rows, a head on row 5 clears row 6.
  while (tail < 0)
    tail += matrixHeight_ + 1;
  canvas.ClearCell(x, tail * kRainCharHeight);
  if (drop.Row > 0) {
    canvas.DrawCell(x, (drop.Row - 1) * kRainCharHeight, c, TrailColour(drop.Brightness));
  }
  canvas.DrawCell(x, drop.Row * kRainCharHeight, c, HeadColour(drop.Brightness));
}

void TRain::RainStep(TRainCanvas& canvas) {
  constexpr int kChars = static_cast<int>(sizeof kRainChars / sizeof kRainChars[0]) - 1;
  for (TRainDrop& drop : drops_) {
    DrawRainChar(drop, kRainChars[Random(0, kChars - 1)], canvas);
    // tick_ starts at 0, so every drop falls on the first step; a speed of 3 falls on every third
    // tick.
    if (tick_ % drop.Speed == 0) {
      ++drop.Row;
      if (drop.Row > matrixHeight_ + 1) {
        drop.Row = 0;
        drop.Speed = Random(1, 3);
        drop.Brightness = Random(0, 99);
      }
    }
  }
  ++tick_;
}

bool TEggSlide::Start() {
  if (running_) return false;
  running_ = true;
  return true;
}

int TEggSlide::Step(int panelLeft, int clientWidth) {
  if (!running_) return panelLeft;
  const int left = panelLeft + 5;
  if (left > clientWidth) running_ = false;
  return left;
}

bool TButtonMenuGuard::ShouldOpen(const void* button, const void* menu, std::uint64_t nowMs) {
  // Clearing the memory on a refusal lets the next click on the same button open the menu again.
  if (button == button_ && menu == menu_ && button_ != nullptr &&
      nowMs - closedAt_ < kReopenGuardMs) {
    button_ = nullptr;
    menu_ = nullptr;
    return false;
  }
  return true;
}

void TButtonMenuGuard::Closed(const void* button, const void* menu, std::uint64_t nowMs) {
  button_ = button;
  menu_ = menu;
  closedAt_ = nowMs;
}

}  // namespace fw
