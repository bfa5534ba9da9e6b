// Helpers of the window tests: waiting while the event loop runs, and answering modal boxes.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace fw::test {

// Runs the event loop until pred() holds or timeoutMs passed.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

inline void RunFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What a modal message box showed.
struct SeenBox {
  bool seen = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for the next modal box; when it appears, records it, runs onBox (which may keep it
// open for a while) and closes it. A box the test leaves open is closed, so no test hangs.
inline std::shared_ptr<SeenBox> WhenBoxAppears(std::function<void(QMessageBox*)> onBox = {},
                                               int timeoutMs = 10000) {
  auto seen = std::make_shared<SeenBox>();
  auto* timer = new QTimer;
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr) {
      timer->stop();
      timer->deleteLater();
      seen->seen = true;
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      QPointer<QMessageBox> guard(box);
      if (onBox) onBox(box);
      if (guard && guard->isVisible()) guard->done(QMessageBox::Ok);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
  return seen;
}

}  // namespace fw::test
