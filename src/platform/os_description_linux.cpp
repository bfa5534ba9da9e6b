/*
 * Describes Linux from two sources: uname gives the kernel release and machine name, and
 * os-release gives the distribution's name. PrettyName looks for that name.
 * OperatingSystemDescription parses the release's leading numbers and guesses the word size from
 * the machine name.
 */
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/os_description.h"
#include "platform/text.h"

namespace fw {
namespace {

// os-release is a few lines of KEY=value.
constexpr std::size_t kMaxOsReleaseBytes = std::size_t{64} * 1024;

// PRETTY_NAME of os-release, without its quotes.
std::string PrettyName() {
  // /etc is looked at before /usr/lib; a file that cannot be read is passed over.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string text;
    try {
      text = ReadRegularFile(Utf8ToUtf16(path), kMaxOsReleaseBytes);
    } catch (const Exception&) {
      continue;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
      // 12 is the length of "PRETTY_NAME=".
      std::string value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      // An empty or non-UTF-8 value is skipped, and the later lines and the next file are still
      // tried.
      if (!value.empty() && IsValidUtf8(value)) return value;
    }
  }
  return "Linux";
}

}  // namespace

std::u16string OperatingSystemDescription() {
  utsname un{};
  long numbers[3] = {0, 0, 0};
  std::string machine;
  if (::uname(&un) == 0) {
    machine = un.machine;
    const char* p = un.release;
    for (long& n : numbers) {
      char* end = nullptr;
      n = std::strtol(p, &end, 10);
      // Parsing stops at the first number not followed by a dot. For example, "6.1.0-18-amd64"
      // gives 6, 1, 0, while "5.15" gives 5, 15, 0.
      if (end == p || *end != '.') break;
      p = end + 1;
    }
  }
  // Any machine name containing "64", such as x86_64 or aarch64, counts as 64-bit, and so does
  // s390x.
  const bool is64 = machine.find("64") != std::string::npos || machine == "s390x";
  return Utf8ToUtf16(PrettyName()) + u" (Version " + IntToU16(numbers[0]) + u"." +
         IntToU16(numbers[1]) + u", Build " + IntToU16(numbers[2]) + u", " +
         (is64 ? u"64-bit Edition" : u"32-bit Edition") + u")";
}

}  // namespace fw
