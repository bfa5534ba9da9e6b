// Helpers of the window tests: waiting while the event loop runs, and answering modal boxes.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/app_form.h"
#include "support/session_place.h"
#include "support/temp_tree.h"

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

// The window's settings in places of a test's own while it lives: a temporary program folder
// (whose program file need not exist), user configuration folder and snapshot folder, a
// start-with-session value in a place of its own, no command line, no notification area unless the
// test says so, and an end of the instance that is only counted.
class SettingsSandbox {
 public:
  SettingsSandbox() {
    TAppForm::System() = {[this] { return programFile; },         [this] { return userFolder; },
                          [this] { return session.Location(); },  [this] { return arguments; },
                          [this] { return trayAvailable; },       [this] { ++ended; },
                          [this] { return snapshots.RootText(); }};
  }
  ~SettingsSandbox() { TAppForm::System() = saved_; }
  SettingsSandbox(const SettingsSandbox&) = delete;
  SettingsSandbox& operator=(const SettingsSandbox&) = delete;

  // The settings folder when the program folder takes files.
  std::string SettingsText() const { return program.Read("settings.ini"); }

  TempTree program, user, snapshots;
  SessionPlace session;
  std::u16string programFile = program.RootText(true) + u"foldwatch";
  std::u16string userFolder = user.RootText();
  QStringList arguments;
  bool trayAvailable = false;
  int ended = 0;

 private:
  TAppForm::TSystem saved_ = TAppForm::System();
};

}  // namespace fw::test
