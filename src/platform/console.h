// The command line and the console of a program without a window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The program's arguments (without the program name) as UTF-16: from GetCommandLineW on
// Windows, from the argument bytes on Linux (kept byte for byte).
std::vector<std::u16string> CommandLineArguments(int argc, char** argv);

// Prepares standard output and error for UTF-8 text.
void InitConsole();

// Writes bytes to standard output or error, all of them; false when the output is gone.
bool WriteStdout(std::string_view bytes);
bool WriteStderr(std::string_view bytes);

// Whether a failed write of standard output (its error code) means that the reader went away:
// the normal end of a pipeline such as "foldwatch-cli DIR | head -n1". Linux: EPIPE; Windows:
// ERROR_NO_DATA, ERROR_BROKEN_PIPE.
bool IsReaderGone(std::int32_t code);

// Whether standard error is a stream of the systemd journal: JOURNAL_STREAM holds the device and
// inode numbers of that stream ("<dev>:<inode>", sd-daemon(3)) and they are those of standard
// error. Always false on Windows.
bool StandardErrorIsJournal();
// The same for standard output (the user service's changes go to the journal).
bool StandardOutputIsJournal();

// "\r\n" on Windows, "\n" on Linux.
std::string_view ConsoleLineEnd();

}  // namespace fw
