// A notification server on the session bus for the tests of the desktop notifications: owns
// org.freedesktop.Notifications, writes each notification as "<id>\t<summary>\t<body>\n" to its
// output, says "ready" once it owns the name, and emits a click (ActionInvoked "default") on a
// notification when a test calls Click(id) on its interface fw.test.NotificationServer.
// With the argument "markup" it says that bodies may hold markup.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

class Server;

class Notifications : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  Notifications(QObject* parent, bool markup) : QDBusAbstractAdaptor(parent), markup_(markup) {}

 public slots:
  QStringList GetCapabilities() {
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
    if (markup_) capabilities << QStringLiteral("body-markup");
    return capabilities;
  }
  uint Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/,
              const QString& summary, const QString& body, const QStringList& /*actions*/,
              const QVariantMap& /*hints*/, int /*timeout*/) {
    const uint id = ++last_;
    std::printf("%u\t%s\t%s\n", id, summary.toUtf8().constData(), body.toUtf8().constData());
    std::fflush(stdout);
    return id;
  }
  void CloseNotification(uint /*id*/) {}
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Foldwatch tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
  }

 signals:
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);

 private:
  bool markup_;
  uint last_ = 0;
};

class Clicks : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "fw.test.NotificationServer")

 public:
  Clicks(QObject* parent, Notifications* notifications)
      : QDBusAbstractAdaptor(parent), notifications_(notifications) {}

 public slots:
  void Click(uint id) { emit notifications_->ActionInvoked(id, QStringLiteral("default")); }

 private:
  Notifications* notifications_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QObject root;
  auto* notifications =
      new Notifications(&root, app.arguments().contains(QStringLiteral("markup")));
  new Clicks(&root, notifications);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &root) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}

#include "notification_server.moc"
