#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "platform/posix_io.h"
#include "platform/text.h"

namespace fw {

std::vector<std::u16string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(Utf8ToUtf16(argv[i]));
  return args;
}

// A reader that goes away shows as a failed write, not as a signal that ends the program.
void InitConsole() {
  ::signal(SIGPIPE, SIG_IGN);
}
bool WriteStdout(std::string_view bytes) {
  return posix::WriteAll(1, bytes);
}
bool WriteStderr(std::string_view bytes) {
  return posix::WriteAll(2, bytes);
}
bool IsReaderGone(std::int32_t code) {
  return code == EPIPE;
}

namespace {
// A decimal number that is the whole text.
bool ReadNumber(std::string_view text, unsigned long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned long long>(c - '0');
    if (value > (ULLONG_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Whether the descriptor is the journal's stream that JOURNAL_STREAM names.
bool IsJournalStream(int fd) {
  const char* stream = ::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  const std::string_view text(stream);
  const std::size_t colon = text.find(':');
  unsigned long long device = 0, inode = 0;
  if (colon == std::string_view::npos || !ReadNumber(text.substr(0, colon), device) ||
      !ReadNumber(text.substr(colon + 1), inode)) {
    return false;
  }
  struct stat st;
  return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}
}  // namespace

bool StandardErrorIsJournal() {
  return IsJournalStream(2);
}

bool StandardOutputIsJournal() {
  return IsJournalStream(1);
}

std::string_view ConsoleLineEnd() {
  return "\n";
}

}  // namespace fw
