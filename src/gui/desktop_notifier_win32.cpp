#include <QSystemTrayIcon>

#include "gui/desktop_notifier.h"

namespace fw {
namespace {

constexpr int kBalloonMs = 10000;

// The balloon of the window's icon in the notification area. The icon is shown for it where
// the window is not hidden there; it stays until the window is brought up from it. One balloon
// is shown at a time: a click answers for the last one.
class TBalloonNotifier final : public TDesktopNotifier {
 public:
  explicit TBalloonNotifier(QSystemTrayIcon* tray) : tray_(tray) {
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] { emit Clicked(last_); });
  }

  void Show(TWatchAction action, const QString& summary, const QString& body) override {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    last_ = action;
    if (!tray_->isVisible()) tray_->show();
    // The balloon's texts are plain text.
    tray_->showMessage(summary, body, QSystemTrayIcon::Information, kBalloonMs);
  }

 private:
  QSystemTrayIcon* tray_;
  TWatchAction last_ = waAdded;
};

}  // namespace

std::unique_ptr<TDesktopNotifier> TDesktopNotifier::Create(QSystemTrayIcon* tray) {
  return std::make_unique<TBalloonNotifier>(tray);
}

}  // namespace fw
