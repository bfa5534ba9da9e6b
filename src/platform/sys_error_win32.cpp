/*
 * Windows error codes: the thread's GetLastError value, and the system message text for a code
 * from FormatMessageW, trimmed as described in sys_error.h.
 */
#include <windows.h>

#include "platform/sys_error.h"

namespace fw {

const std::int32_t kErrorInvalidParameter = ERROR_INVALID_PARAMETER;

std::int32_t GetLastErrorCode() {
  return static_cast<std::int32_t>(::GetLastError());
}
std::u16string SystemErrorText(std::int32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // pointer-to-pointer cast and the LocalFree; len is 0 when the system has no text.
  const DWORD len = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(code), 0,
                                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (len != 0 && buffer != nullptr) text.assign(reinterpret_cast<char16_t*>(buffer), len);
  if (buffer != nullptr) ::LocalFree(buffer);
  return TrimSystemText(std::move(text));
}

}  // namespace fw
