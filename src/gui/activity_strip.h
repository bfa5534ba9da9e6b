// TActivityStrip: a small plot in the status bar of how many changes per second the list took
// over the last two minutes, one column a second, with the rate of the last second as text.
//
// The window calls AddChange for every row it lists. A timer moves the plot on once a second,
// and only while the plotted span holds a change: an idle list runs no timer and draws nothing
// new. Drawn with QPainter (the Qt built for Windows has no charts module). GUI thread only.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace fw {

class TActivityStrip final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSpanSeconds = 120;

  explicit TActivityStrip(QWidget* parent = nullptr);

  // One listed change, now.
  void AddChange();
  // Forgets every change (a new watch begins).
  void Reset();
  // Moves the plot on to the present; the timer calls it once a second.
  void Advance();

  // Changes in the last whole second, and as the strip writes it ("1,204/s").
  int Rate() const;
  QString RateText() const;
  // Changes `secondsAgo` whole seconds before the present one (0: the last whole second).
  int ChangesAt(int secondsAgo) const;
  bool Ticking() const { return timer_.isActive(); }

  // Milliseconds of a steady clock; tests replace it.
  static std::function<std::int64_t()>& Clock();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The present second and the whole seconds of the span before it, as a ring.
  static constexpr int kSlots = kSpanSeconds + 1;
  static std::size_t SlotOf(std::int64_t second) {
    return static_cast<std::size_t>(((second % kSlots) + kSlots) % kSlots);
  }
  int& Slot(std::int64_t second) { return counts_[SlotOf(second)]; }
  int SlotAt(std::int64_t second) const { return counts_[SlotOf(second)]; }
  void MoveTo(std::int64_t second);
  bool SpanHoldsChanges() const;
  void ShowRate();

  std::array<int, kSlots> counts_{};
  std::int64_t now_ = 0;  // the present second of the clock
  QString shownRate_;
  QTimer timer_;
};

}  // namespace fw
