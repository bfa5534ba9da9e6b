/*
 * Holds the desktop actions as replaceable functions, built once on first use. Before any address
 * is handed to the browser, it is checked to be an http or https page with a host.
 */
#include "gui/shell_actions.h"

#include <QUrl>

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

bool IsWebAddress(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // The scheme is compared in lower case, so "HTTPS:" passes; "http:page" has no host and fails.
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool OpenWebLink(const QString& address) {
  if (!IsWebAddress(address)) return false;
  ShellActions().OpenWebPage(address);
  return true;
}

QString MakerPage(const QString& path) {
  QString base = QString::fromStdU16String(kMakerWebAddress);  // ends with "/"
  QString rest = path;
  // "/download" and "download" give the same page.
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  return base + rest;
}

}  // namespace fw
