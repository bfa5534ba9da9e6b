#include "app/text_files.h"

#include "platform/text.h"

namespace fw {

void AppendLineToFile(const std::u16string& fileName, const std::u16string& line) {
  std::string bytes = Utf16ToUtf8(line);
  bytes += "\r\n";
  AppendToFile(fileName, bytes);
}

bool FieldNeedsQuotes(std::u16string_view value, char16_t separator) {
  // A line break inside a field would split the record across lines unless it is quoted
  // (Linux names may hold one).
  const char16_t special[] = {u'"', u'\r', u'\n', separator};
  return value.find_first_of(std::u16string_view(special, 4)) != std::u16string_view::npos;
}

std::u16string QuoteField(const std::u16string& value, char16_t separator) {
  if (!FieldNeedsQuotes(value, separator)) return value;
  std::u16string out;
  out.reserve(value.size() + 2);
  out.push_back(u'"');
  for (char16_t c : value) {
    if (c == u'"') out.push_back(u'"');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

}  // namespace fw
