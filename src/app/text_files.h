// The auto-save log's file routines and CSV quoting.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"  // IsFolderWritable, CreateEmptyFile

namespace fw {

// Appends the line in UTF-8 and CR LF to an existing file (no byte-order mark). Throws
// EInOutError; a missing file is not created.
void AppendLineToFile(const std::u16string& fileName, const std::u16string& line);

// The value unchanged, unless it holds the separator, a double quote, a CR or a LF: then
// enclosed in double quotes, with each double quote doubled.
std::u16string QuoteField(const std::u16string& value, char16_t separator);
// Whether QuoteField changes the value.
bool FieldNeedsQuotes(std::u16string_view value, char16_t separator);

}  // namespace fw
