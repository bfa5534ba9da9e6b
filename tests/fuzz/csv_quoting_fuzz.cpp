// CSV quoting of the log: any fields, quoted and joined with a separator, read back by a strict
// CSV reader, are the same fields. The reader takes a line break as part of a field whether or
// not the field was quoted for it.
#include <optional>

#include "app/text_files.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

// One record, strictly: a field is quoted from its first sign to a quote that ends it (followed
// by the separator or the end; "" inside is one quote), or plain and free of quotes. Nothing
// for anything else.
std::optional<std::vector<std::u16string>> ReadRecord(std::u16string_view line, char16_t sep) {
  std::vector<std::u16string> fields;
  std::size_t i = 0;
  for (;;) {
    std::u16string field;
    if (i < line.size() && line[i] == u'"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return std::nullopt;  // never closed
        if (line[i] == u'"') {
          if (i + 1 < line.size() && line[i + 1] == u'"') {
            field.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(line[i++]);
      }
      if (i < line.size() && line[i] != sep) return std::nullopt;  // text after the quote
    } else {
      while (i < line.size() && line[i] != sep) {
        if (line[i] == u'"') return std::nullopt;  // a quote in a plain field
        field.push_back(line[i++]);
      }
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) return fields;
    ++i;  // the separator
  }
}

}  // namespace

int FuzzCsvQuoting(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char16_t separators[] = {u',', u';', u'\t', u'|'};
  const char16_t sep = separators[data[0] % 4];
  std::vector<std::u16string> fields;
  for (const auto& part : SplitInput(data + 1, size - 1, 16))
    fields.push_back(Utf8ToUtf16(part));
  std::u16string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line.push_back(sep);
    const std::u16string quoted = QuoteField(fields[i], sep);
    // Quoted exactly when it must be: it holds the separator or a quote (or a line break).
    FW_FUZZ_CHECK(quoted == fields[i] || quoted.front() == u'"');
    line += quoted;
  }
  const auto read = ReadRecord(line, sep);
  FW_FUZZ_CHECK(read.has_value());
  FW_FUZZ_CHECK(*read == fields);
  return 0;
}

}  // namespace fw::fuzz
