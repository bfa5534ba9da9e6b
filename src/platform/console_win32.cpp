#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "platform/console.h"

namespace fw {
namespace {
bool WriteAll(DWORD which, std::string_view bytes) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}
}  // namespace

std::vector<std::u16string> CommandLineArguments(int, char**) {
  std::vector<std::u16string> args;
  int count = 0;
  wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 1; list != nullptr && i < count; ++i) {
    args.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
  }
  if (list != nullptr) ::LocalFree(list);
  return args;
}

// UTF-8 bytes show as text in the console once its code page is UTF-8.
void InitConsole() {
  ::SetConsoleOutputCP(CP_UTF8);
}
bool WriteStdout(std::string_view bytes) {
  return WriteAll(STD_OUTPUT_HANDLE, bytes);
}
bool WriteStderr(std::string_view bytes) {
  return WriteAll(STD_ERROR_HANDLE, bytes);
}
bool IsReaderGone(std::int32_t code) {
  return code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE;
}

// The journal is systemd's; Windows has none.
bool StandardErrorIsJournal() {
  return false;
}

bool StandardOutputIsJournal() {
  return false;
}

std::string_view ConsoleLineEnd() {
  return "\r\n";
}

}  // namespace fw
