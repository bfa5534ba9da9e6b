// The desktop's notifications: on Linux the freedesktop notification service on the session
// bus (org.freedesktop.Notifications), on Windows a balloon of the window's icon in the
// notification area. What is told and when is decided by TNoticeGatherer (desktop_notices.h).
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "watch/notify_record.h"

class QSystemTrayIcon;

namespace fw {

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // `tray` is the window's icon in the notification area (Windows shows the balloon on it).
  static std::unique_ptr<TDesktopNotifier> Create(QSystemTrayIcon* tray);
  ~TDesktopNotifier() override = default;

  // Shows a notification of a burst of `action`; its texts are plain text. Does not wait for
  // the desktop; a desktop without notifications shows nothing, and nothing is said.
  virtual void Show(TWatchAction action, const QString& summary, const QString& body) = 0;

 signals:
  // The user clicked the notification of a burst of `action`.
  void Clicked(fw::TWatchAction action);

 protected slots:
  // What a notification server says of the notification `id` it gave: an action of it was
  // invoked (a click is "default"), or it was closed. The Linux notifier connects the server's
  // signals to them by name.
  virtual void ServerActionInvoked(uint /*id*/, const QString& /*action*/) {}
  virtual void ServerNotificationClosed(uint /*id*/, uint /*reason*/) {}
};

}  // namespace fw
