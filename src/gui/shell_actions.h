// What the windows ask of the desktop: a web page opened in the browser, a text file in the
// text editor, a folder in the file manager. Replaceable, so that tests see what would be opened
// without opening it.
#pragma once

#include <QString>
#include <functional>

namespace fw {

struct TShellActions {
  std::function<void(const QString&)> OpenWebPage;   // failures are ignored
  std::function<void(const QString&)> OpenTextFile;  // failures are ignored
  // Go to Folder Location: the folder in the file manager, with the item (a path in it, empty
  // for none) selected where it can be; failures are the desktop's.
  std::function<void(const QString&, const QString&)> ExploreFolder;
};
TShellActions& ShellActions();

// Whether `address` is a web page: an http or https address with a host. Nothing else (file:,
// javascript:, a program's path) is ever given to the browser.
bool IsWebAddress(const QString& address);
// Opens `address` through OpenWebPage when it is a web page; does nothing otherwise. Returns
// whether it was handed on.
bool OpenWebLink(const QString& address);

// The maker's pages: the web address of kMakerWebAddress with a path ("" for the home page).
QString MakerPage(const QString& path);

}  // namespace fw
