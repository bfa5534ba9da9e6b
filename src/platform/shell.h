// Starting other programs the way the user's desktop does.
#pragma once

#include <string>

#include "platform/process.h"

namespace fw {

// Opens `file` with `parameter` (the action's changed path), never through a shell command line.
// Windows: ShellExecuteW("open", file, "\"parameter\""). Linux: an executable file is started
// directly with the parameter as its one argument (exactly that file: a relative name is never
// looked up in PATH); any other file is opened with xdg-open.
// Does not wait; returns whether the start succeeded.
bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter);
// The same, with the started program handed to `started` to be waited for (Windows: a document
// handed to a program that was already running has no process of its own; it shows as ended
// at once).
bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter,
                            TProcess& started);

// Starts a program without arguments, shown normally ("Reset to Defaults" starts the program
// anew): Windows, ShellExecuteW "open"; Linux, the file itself. Does not wait; returns whether
// the start succeeded.
bool ShellStartProgram(const std::u16string& file);

// "Go to Folder Location" where the desktop's file manager does not answer: shows `folder` in
// the file manager. Windows: ShellExecuteW "explore" of the folder (`item` is not selected
// there). Linux: the folder opened with xdg-open (the window asks the file manager over D-Bus
// first, to select `item`). Does not wait; failures are the desktop's to show.
void ShellExploreFolder(const std::u16string& folder, const std::u16string& item);

// Opens a web page in the user's browser (Windows: ShellExecuteW "open" with the desktop window
// as owner and SW_HIDE, which browsers ignore; Linux: xdg-open).
bool ShellOpenWebPage(const std::u16string& address);

// Opens a text file in the system's text editor: Notepad on Windows (the path quoted, so that
// spaces in it do no harm), the desktop's program for text files on Linux (xdg-open).
bool ShellOpenTextFile(const std::u16string& path);

// Linux: the file URI of a local path, its bytes exactly (every byte but the unreserved ones and
// "/" percent-encoded): "file:///home/ann/a%20b.txt".
std::string LocalFileUri(const std::u16string& path);

}  // namespace fw
