/*
 * Turns change-list rows into UTF-8 lines ending in CR LF, appended to a caller-owned buffer so
 * many rows can share one string. TXT fields pass through AppendTsvField's escaping; CSV fields
 * are quoted only when FieldNeedsQuotes asks for it.
 */
#include "app/list_export.h"

#include "app/text_files.h"
#include "platform/files.h"
#include "platform/text.h"

namespace fw {

void AppendTsvField(std::string& out, std::u16string_view text) {
  // Tabs, CR and LF are escaped on every platform; a backslash is doubled only where the path
  // delimiter is not a backslash.
  const bool escapeBackslash = PathDelimiter() != u'\\';
  const std::size_t start = out.size();
  // The field is appended first and checked in place; UTF-8 continuation bytes are all 0x80 or
  // above, so this search never hits inside a multibyte character.
  AppendUtf16AsUtf8(text, out);
  // Most fields need nothing; only those that do are written again.
  if (out.find_first_of(escapeBackslash ? "\t\r\n\\" : "\t\r\n", start) == std::string::npos) {
    return;
  }
  // Example: a, TAB, b is rewritten as a, backslash, t, b.
  const std::string plain = out.substr(start);
  out.resize(start);
  for (const char c : plain) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        // Where the delimiter is a backslash this writes a single backslash, leaving it unchanged.
        out += escapeBackslash ? "\\\\" : "\\";
        break;
      default:
        out += c;
    }
  }
}

void AppendTxtLine(std::string& out, std::u16string_view timestamp, std::u16string_view event,
                   std::u16string_view fullPath, std::optional<std::u16string_view> who) {
  AppendTsvField(out, timestamp);
  out += '\t';
  AppendTsvField(out, event);
  out += '\t';
  AppendTsvField(out, fullPath);
  if (who) {
    out += '\t';
    AppendTsvField(out, *who);
  }
  out += "\r\n";
}

std::string CsvHeaderLine(char16_t separator, bool who) {
  std::string out;
  const std::u16string sep(1, separator);
  // The header names are written without quoting, whatever the separator.
  AppendUtf16AsUtf8(u"Datetime" + sep + u"Event" + sep + u"Filename", out);
  if (who) AppendUtf16AsUtf8(sep + u"Who", out);
  out += "\r\n";
  return out;
}

namespace {

void AppendCsvField(std::string& out, std::u16string_view value, char16_t separator) {
  if (FieldNeedsQuotes(value, separator)) {
    AppendUtf16AsUtf8(QuoteField(std::u16string(value), separator), out);
  } else {
    AppendUtf16AsUtf8(value, out);  // most fields: no copy
  }
}

}  // namespace

void AppendCsvLine(std::string& out, std::u16string_view timestamp, std::u16string_view event,
                   std::u16string_view fullPath, char16_t separator,
                   std::optional<std::u16string_view> who) {
  // The view points at the separator parameter, which outlives every use in this call.
  const std::u16string_view sep(&separator, 1);
  AppendCsvField(out, timestamp, separator);
  AppendUtf16AsUtf8(sep, out);
  AppendCsvField(out, event, separator);
  AppendUtf16AsUtf8(sep, out);
  AppendCsvField(out, fullPath, separator);
  if (who) {
    AppendUtf16AsUtf8(sep, out);
    AppendCsvField(out, *who, separator);
  }
  out += "\r\n";
}

}  // namespace fw
