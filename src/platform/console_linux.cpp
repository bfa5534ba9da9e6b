#include <unistd.h>

#include <cerrno>
#include <csignal>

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

std::string_view ConsoleLineEnd() {
  return "\n";
}

}  // namespace fw
