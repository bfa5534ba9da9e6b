#include "gui/shell_actions.h"

#include "gui/file_manager.h"
#include "platform/shell.h"
#include "services/app_identity.h"

namespace fw {

TShellActions& ShellActions() {
  static TShellActions actions{
      [](const QString& address) { ShellOpenWebPage(address.toStdU16String()); },
      [](const QString& path) { ShellOpenTextFile(path.toStdU16String()); },
      [](const QString& folder, const QString& item) { ShowInFileManager(folder, item); }};
  return actions;
}

QString MakerPage(const QString& path) {
  QString base = QString::fromStdU16String(kMakerWebAddress);  // ends with "/"
  QString rest = path;
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  return base + rest;
}

}  // namespace fw
