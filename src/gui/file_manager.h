// "Go to Folder Location": the folder shown in the desktop's file manager, with an item in it
// selected where the file manager can.
#pragma once

#include <QString>

namespace fw {

// Shows `folder` in the file manager with `item` (a path in it, empty for none) selected. Linux:
// the freedesktop FileManager1 interface on the session bus (ShowItems of the item, else
// ShowFolders of the folder); where no file manager answers within a few seconds, the folder is
// opened with xdg-open. Windows: the shell's "explore" of the folder. Does not wait: the answer
// is handled by the calling thread's event loop. Failures are the desktop's to show.
void ShowInFileManager(const QString& folder, const QString& item);

}  // namespace fw
