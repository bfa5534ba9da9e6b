#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>

#include "gui/file_manager.h"
#include "platform/shell.h"

namespace fw {
namespace {

// A file manager that is not running may be started by the bus first: that takes a moment.
constexpr int kAnswerTimeoutMs = 5000;

void OpenWithoutFileManager(const QString& folder) {
  ShellExploreFolder(folder.toStdU16String(), {});
}

}  // namespace

void ShowInFileManager(const QString& folder, const QString& item) {
  // A connection of its own for each request, to the session bus named now, closed again once
  // the file manager has answered: the request is rare, and nothing else of the window speaks
  // to the bus.
  static int requests = 0;
  const QString name = QStringLiteral("foldwatch-file-manager-%1").arg(++requests);
  QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    OpenWithoutFileManager(folder);
    return;
  }
  const bool showItem = !item.isEmpty();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"),
      showItem ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
  // The URI carries the name's bytes exactly, also where they are not UTF-8.
  const QString uri =
      QString::fromLatin1(LocalFileUri((showItem ? item : folder).toStdU16String()));
  call << QStringList{uri} << QString();  // no startup id
  auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs));
  QObject::connect(answer, &QDBusPendingCallWatcher::finished, answer, [answer, folder, name] {
    if (answer->isError()) OpenWithoutFileManager(folder);
    answer->deleteLater();
    QDBusConnection::disconnectFromBus(name);
  });
}

}  // namespace fw
