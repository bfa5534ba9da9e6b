// The change list as File > Export to TXT... and Export to CSV... write it: UTF-8 without a
// byte-order mark, CR LF after every line, the last one included.
//
// TXT: timestamp, TAB, event, TAB, full path; no header, no quoting. A tab or a line break in a
// field would break the line apart (Linux names may hold them): they are written as \t, \r and
// \n, and there a backslash as \\, as foldwatch-cli writes its lines. On Windows, where names
// hold none of them and the backslash is the path delimiter, fields stand as they are.
// CSV: the header "Datetime", sep, "Event", sep, "Filename", then each row's three fields
// through QuoteField with sep (the line format of the auto-save log).
// While the window's list shows its Who column, both add it as a last field ("Who" in the CSV
// header): the process that made the change, as the column shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

// One field of a tab-separated line.
void AppendTsvField(std::string& out, std::u16string_view text);

void AppendTxtLine(std::string& out, std::u16string_view timestamp, std::u16string_view event,
                   std::u16string_view fullPath,
                   std::optional<std::u16string_view> who = std::nullopt);
std::string CsvHeaderLine(char16_t separator, bool who = false);
void AppendCsvLine(std::string& out, std::u16string_view timestamp, std::u16string_view event,
                   std::u16string_view fullPath, char16_t separator,
                   std::optional<std::u16string_view> who = std::nullopt);

}  // namespace fw
