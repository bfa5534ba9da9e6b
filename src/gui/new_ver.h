// TNewVer: the notice of a new version. A small borderless window at the top right of the
// screen, above other windows, without a taskbar entry and without taking the focus; it grows
// out of its centre, opens the download page when its text is clicked, can be dragged, and
// shrinks away about eleven seconds after it was created. Created at most once per run, by the
// main window, when the update check reports a new version.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace fw {

class TLinkLabel;
class TPictureBox;

class TNewVer final : public QWidget {
  Q_OBJECT

 public:
  // mainWindow gets the focus back once the notice is shown.
  explicit TNewVer(QWidget* mainWindow);
  ~TNewVer() override;

  // Handlers, under their design names.
  void TimerStartTimer();
  void TimerCloseTimer();
  void TimerLinkTimer();
  void Label2Click();
  void Button1Click();

  // The page a click opens: the download address when it is a web address (http or https),
  // else the maker's home page.
  static QString DownloadPage(const std::u16string& downloadUrl);

  // The countdown to the notice's end, once a second from 11; process-wide.
  static std::int64_t& CloseCountdown();
  // Where the mouse is (screen coordinates); tests replace it.
  static std::function<QPoint()>& CursorPosition();

  bool Dragging() const { return dragging; }
  bool Animating() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FormCreate();
  void FormMouseDown(QMouseEvent* event);
  void FormMouseMove(QMouseEvent* event);
  void FormMouseUp(QMouseEvent* event);
  // Grows the window out of its centre (showing) or shrinks it into it (hiding), in 100 ms.
  void Animate(bool showing);

  bool dragging = false;
  bool hiding_ = false;
  int dx = 0;
  int dy = 0;
  QPointer<QWidget> mainWindow_;
  QFrame* Panel1 = nullptr;
  TPictureBox* Image1 = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* Label1 = nullptr;
  TLinkLabel* Label2 = nullptr;
  QWidget* Panel3 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* TimerStart = nullptr;
  QTimer* TimerClose = nullptr;
  QTimer* TimerLink = nullptr;
  QVariantAnimation* animation_ = nullptr;
};

// The process's notice, once the main window has created it.
extern QPointer<TNewVer> NewVer;

}  // namespace fw
