/*
 * Builds the UTF-8 copy of an exception's text, captures the last system error, and trims system
 * messages.
 */
#include "platform/error.h"

#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {

// utf8_ reads the moved-in message_, which works because message_ is declared first.
Exception::Exception(std::u16string message)
    : message_(std::move(message)), utf8_(Utf16ToUtf8(message_)) {}

EOSError EOSError::FromLastError() {
  const std::int32_t code = GetLastErrorCode();
  return {code, SystemErrorText(code)};
}

std::u16string TrimSystemText(std::u16string text) {
  // "Access is denied.\r\n" loses its line end and its final dot.
  while (!text.empty() && (text.back() < 33 || text.back() == u'.'))
    text.pop_back();
  return text;
}

}  // namespace fw
