/*
 * Passes the folder and item, as UTF-16 strings, to ShellExploreFolder.
 */
#include "gui/file_manager.h"
#include "platform/shell.h"

namespace fw {

void ShowInFileManager(const QString& folder, const QString& item) {
  ShellExploreFolder(folder.toStdU16String(), item.toStdU16String());
}

}  // namespace fw
