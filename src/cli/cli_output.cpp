#include "cli/cli_output.h"

#include "platform/console.h"
#include "platform/text.h"

namespace fw {

std::string StandardErrorText(std::u16string_view text, TSeverity severity, bool journal) {
  std::string_view priority;
  if (journal && severity == TSeverity::Error) priority = "<3>";
  if (journal && severity == TSeverity::Warning) priority = "<4>";
  std::string out;
  const std::string bytes = Utf16ToUtf8(text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = bytes.find('\n', start);
    out += priority;
    out.append(bytes, start, end == std::string::npos ? std::string::npos : end - start);
    out += ConsoleLineEnd();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace fw
