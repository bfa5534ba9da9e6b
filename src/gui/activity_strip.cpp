/*
 * Counts listed changes per second in a ring of kSlots counters, one per second modulo kSlots,
 * with now_ as the present second. AddChange and Advance first move the ring to the clock's
 * current second, clearing the slots of seconds that passed unseen. ChangesAt reads from now_ - 1
 * back, so the unfinished present second is never plotted. paintEvent scales the columns to the
 * busiest one shown.
 */
#include "gui/activity_strip.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <chrono>

namespace fw {

std::function<std::int64_t()>& TActivityStrip::Clock() {
  static std::function<std::int64_t()> clock = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
  };
  return clock;
}

TActivityStrip::TActivityStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ActivityStrip"));
  setAccessibleName(QStringLiteral("Changes per second"));
  setToolTip(QStringLiteral("Changes per second over the last two minutes"));
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TActivityStrip::Advance);
  // Seconds are whole milliseconds divided by 1000.
  now_ = Clock()() / 1000;
  ShowRate();
}

void TActivityStrip::MoveTo(std::int64_t second) {
  // A second that is not later, from the same second or a clock that went back, keeps every count.
  if (second <= now_) return;
  // Seconds that passed without a change: their slots are emptied (at most the whole ring).
  const std::int64_t first = std::max(now_ + 1, second - kSlots + 1);
  for (std::int64_t s = first; s <= second; ++s)
    Slot(s) = 0;
  now_ = second;
}

bool TActivityStrip::SpanHoldsChanges() const {
  return std::any_of(counts_.begin(), counts_.end(), [](int n) { return n != 0; });
}

void TActivityStrip::AddChange() {
  MoveTo(Clock()() / 1000);
  ++Slot(now_);
  if (!timer_.isActive()) timer_.start();
}

void TActivityStrip::Reset() {
  counts_.fill(0);
  now_ = Clock()() / 1000;
  timer_.stop();
  ShowRate();
  update();
}

void TActivityStrip::Advance() {
  MoveTo(Clock()() / 1000);
  // The timer stops once all slots, the present one included, hold zero; AddChange starts it
  // again.
  if (!SpanHoldsChanges()) timer_.stop();
  ShowRate();
  update();
}

int TActivityStrip::ChangesAt(int secondsAgo) const {
  // Valid ages are 0 to 119; age 0 reads the slot of now_ - 1.
  if (secondsAgo < 0 || secondsAgo >= kSpanSeconds) return 0;
  return SlotAt(now_ - 1 - secondsAgo);
}

int TActivityStrip::Rate() const {
  return ChangesAt(0);
}

QString TActivityStrip::RateText() const {
  return QLocale().toString(Rate()) + QStringLiteral("/s");
}

void TActivityStrip::ShowRate() {
  const QString text = RateText();
  // The accessible description is set only when the text changes.
  if (text == shownRate_) return;
  shownRate_ = text;
  setAccessibleDescription(text);
}

QSize TActivityStrip::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  // Room for the 120 columns, a gap and the widest text expected.
  return {kSpanSeconds + 10 + metrics.horizontalAdvance(QStringLiteral("99,999/s")),
          metrics.height() + 4};
}

void TActivityStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // 122 wide: one border pixel on each side of the 120 columns.
  const QRect plot(0, 1, kSpanSeconds + 2, height() - 2);
  painter.fillRect(plot, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(plot.adjusted(0, 0, -1, -1));
  int peak = 1;
  for (int ago = 0; ago < kSpanSeconds; ++ago)
    peak = std::max(peak, ChangesAt(ago));
  // One column a second, the newest on the right, scaled to the busiest second shown. The bars
  // keep the active highlight while another window has the focus: Windows' inactive highlight is
  // the window colour, next to invisible on the plot, and the plot is mostly read from afar.
  painter.setPen(palette().color(QPalette::Active, QPalette::Highlight));
  const int room = plot.height() - 2;
  for (int ago = 0; ago < kSpanSeconds; ++ago) {
    const int n = ChangesAt(ago);
    if (n == 0) continue;
    // For example with room 16, n = 3 and peak 12 the bar is 16 * 3 / 12 = 4 pixels; any nonzero
    // second shows at least one.
    const int bar = std::max(1, room * n / peak);
    // With plot.right() at 121, age 0 lands at x = 120 and age 119 at x = 1, both inside the
    // border.
    const int x = plot.right() - 1 - ago;
    painter.drawLine(x, plot.bottom() - 1, x, plot.bottom() - bar);
  }
  painter.setPen(palette().color(QPalette::WindowText));
  // The text starts 8 pixels right of the 120 plotted columns.
  painter.drawText(rect().adjusted(kSpanSeconds + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   shownRate_);
}

}  // namespace fw
