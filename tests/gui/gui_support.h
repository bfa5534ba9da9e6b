// Helpers of the window tests: waiting while the event loop runs, and answering modal boxes.
#pragma once

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <ostream>

#include "gui/app_form.h"
#include "gui/shell_actions.h"
#include "support/session_place.h"
#include "support/temp_tree.h"

// Test failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (const QString& text : texts)
    *os << (&text == &texts.front() ? "" : ", ") << '"' << text.toStdString() << '"';
  *os << '}';
}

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

// Every address the windows ask the desktop to open while it lives, instead of opening it:
// through ShellActions, and through Qt's own hand-over of a link to the desktop
// (QDesktopServices::openUrl), which a label that shows markup makes by itself.
class OpenedLinks {
 public:
  OpenedLinks() : saved_(ShellActions()) {
    ShellActions().OpenWebPage = [this](const QString& a) { links << a; };
    ShellActions().OpenTextFile = [this](const QString& p) { links << p; };
    ShellActions().ExploreFolder = [this](const QString& f, const QString&) { links << f; };
    // QDesktopServices hands a URL to a method by name; a text browser's setSource takes one.
    QObject::connect(&sink_, &QTextBrowser::sourceChanged,
                     [this](const QUrl& url) { links << url.toString(); });
    for (const char* scheme : kSchemes)
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink_, "setSource");
  }
  ~OpenedLinks() {
    for (const char* scheme : kSchemes)
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ShellActions() = saved_;
  }
  OpenedLinks(const OpenedLinks&) = delete;
  OpenedLinks& operator=(const OpenedLinks&) = delete;

  QStringList links;

 private:
  static constexpr const char* kSchemes[] = {"file", "http", "https", "javascript", "mailto"};
  TShellActions saved_;
  QTextBrowser sink_;
};

// Clicks a label with the left button across its middle, as a user looking for a link would.
inline void ClickAcross(QLabel* label) {
  for (int x = 2; x < label->width(); x += 6) {
    for (const int y : {label->height() / 3, label->height() / 2, 2 * label->height() / 3}) {
      const QPointF at(x, y);
      const QPointF global = label->mapToGlobal(at);
      QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(label, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(label, &release);
    }
  }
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
