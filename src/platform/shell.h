// Starting other programs the way the user's desktop does.
#pragma once

#include <string>

namespace fw {

// Opens `file` with `parameter` (the action's changed path), never through a shell command line.
// Windows: ShellExecuteW("open", file, "\"parameter\""). Linux: an executable file is started
// directly with the parameter as its one argument (exactly that file: a relative name is never
// looked up in PATH); any other file is opened with xdg-open.
// Does not wait; returns whether the start succeeded.
bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter);

// Starts a program without arguments, shown normally ("Reset to Defaults" starts the program
// anew): Windows, ShellExecuteW "open"; Linux, the file itself. Does not wait; returns whether
// the start succeeded.
bool ShellStartProgram(const std::u16string& file);

// "Go to Folder Location": shows `folder` in the desktop's file manager, with `item` (a path in
// it, empty for none) selected where the file manager can. Windows: ShellExecuteW "explore" of
// the folder. Linux: the freedesktop FileManager1 interface over D-Bus (ShowItems of the item,
// else ShowFolders of the folder), called through gdbus with an argument vector; where no file
// manager answers, the folder is opened with xdg-open. Does not wait; failures are the
// desktop's to show.
void ShellExploreFolder(const std::u16string& folder, const std::u16string& item);

// Opens a web page in the user's browser (Windows: ShellExecuteW "open" with the desktop window
// as owner and SW_HIDE, which browsers ignore; Linux: xdg-open).
bool ShellOpenWebPage(const std::u16string& address);

// Opens a text file in the system's text editor: Notepad on Windows (the path quoted, so that
// spaces in it do no harm), the desktop's program for text files on Linux (xdg-open).
bool ShellOpenTextFile(const std::u16string& path);

}  // namespace fw
