/*
 * Shows notifications through the freedesktop notification service on a session-bus connection of
 * its own, opened at the first Show. Show queues the texts. The queue is sent only once the answer
 * to GetCapabilities has come, or has failed, because that answer decides whether bodies are
 * escaped. Each Notify reply's id is mapped to its action. A "default" action on a known id emits
 * Clicked, and a close removes the id. All answers arrive through the event loop of the thread
 * that owns the notifier.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <utility>
#include <vector>

#include "gui/desktop_notifier.h"

namespace fw {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// After this the pending call finishes with an error, which counts as an answer too.
constexpr int kAnswerTimeoutMs = 5000;

// Bodies may hold markup where the server says so: a name is shown as its characters.
QString EscapedForMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'&') {
      escaped += QStringLiteral("&amp;");
    } else if (c == u'<') {
      escaped += QStringLiteral("&lt;");
    } else if (c == u'>') {
      escaped += QStringLiteral("&gt;");
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The desktop file names the program and its icon to the server.
QVariantMap Hints() {
  QVariantMap hints;
  const QString desktop = QGuiApplication::desktopFileName();
  if (!desktop.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktop);
  return hints;
}

// A connection of its own to the session bus named when the first notification is shown,
// kept for the answers (a click) until the window goes.
class TBusNotifier final : public TDesktopNotifier {
 public:
  // The named connection is closed only if it was opened.
  ~TBusNotifier() override {
    if (connected_) QDBusConnection::disconnectFromBus(name_);
  }

  // When the connection fails, this notice is dropped, and the next Show tries again under a new
  // name. Until the capabilities are known, notices wait in the queue.
  void Show(TWatchAction action, const QString& summary, const QString& body) override {
    if (!Connect()) return;
    waiting_.emplace_back(action, std::make_pair(summary, body));
    if (capabilitiesKnown_) SendWaiting();
  }

 private:
  bool Connect() {
    if (connected_) return true;
    // A number per attempt gives each connection a distinct name, so a later attempt is not handed
    // one registered before.
    static int connections = 0;
    name_ = QStringLiteral("foldwatch-notifications-%1").arg(++connections);
    // The bus named now: the system library keeps the first address it read for good.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)
                              : QDBusConnection::connectToBus(address, name_);
    // A failed connection is still registered under its name, so it is removed here.
    if (!bus.isConnected()) {
      QDBusConnection::disconnectFromBus(name_);
      return false;
    }
    connected_ = true;
    // The server's signals are subscribed before any Notify is sent, so no answer to a
    // notification can come before its slot is connected.
    bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                SLOT(ServerActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                SLOT(ServerNotificationClosed(uint, uint)));
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                            QStringLiteral("GetCapabilities"));
    // The watcher is parented to the notifier and goes with it. On an error, markup_ stays false
    // and bodies go out unescaped. The waiting notices are sent either way.
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(ask, kAnswerTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer] {
      const QDBusPendingReply<QStringList> reply = *answer;
      markup_ = !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
      capabilitiesKnown_ = true;
      answer->deleteLater();
      SendWaiting();
    });
    return true;
  }

  void SendWaiting() {
    QDBusConnection bus(name_);
    for (const auto& [action, texts] : waiting_) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
      // The arguments are: application name; replaces id 0, which asks for a new notification; no
      // icon; summary; body; action "default" labelled "Show"; hints; and -1, which leaves the
      // timeout to the server.
      call << QStringLiteral("Foldwatch") << 0U << QString() << texts.first
           << (markup_ ? EscapedForMarkup(texts.second) : texts.second)
           << QStringList{QStringLiteral("default"), QStringLiteral("Show")} << Hints() << -1;
      auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), this);
      connect(answer, &QDBusPendingCallWatcher::finished, this, [this, answer, kind = action] {
        const QDBusPendingReply<uint> reply = *answer;
        // A failed Notify leaves its id unmapped, so nothing of it is ever reported.
        if (!reply.isError()) shown_[reply.value()] = kind;
        answer->deleteLater();
      });
    }
    waiting_.clear();
  }

  // Other action keys are ignored. The id stays mapped until the server says the notification
  // closed.
  void ServerActionInvoked(uint id, const QString& key) override {
    const auto it = shown_.find(id);
    if (it == shown_.end() || key != QStringLiteral("default")) return;
    emit Clicked(it->second);
  }
  void ServerNotificationClosed(uint id, uint /*reason*/) override { shown_.erase(id); }

  QString name_;
  bool connected_ = false;
  bool capabilitiesKnown_ = false;
  bool markup_ = false;
  // Action with summary and body, queued until the capabilities are known.
  std::vector<std::pair<TWatchAction, std::pair<QString, QString>>> waiting_;
  std::map<uint, TWatchAction> shown_;  // the notifications shown, by the server's id
};

}  // namespace

// The tray icon plays no part on this platform.
std::unique_ptr<TDesktopNotifier> TDesktopNotifier::Create(QSystemTrayIcon* /*tray*/) {
  return std::make_unique<TBusNotifier>();
}

}  // namespace fw
