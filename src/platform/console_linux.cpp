#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/text.h"

namespace fw {
namespace {
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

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
  return WriteAll(1, bytes);
}
bool WriteStderr(std::string_view bytes) {
  return WriteAll(2, bytes);
}
std::string_view ConsoleLineEnd() {
  return "\n";
}

}  // namespace fw
