// The auto-save log as Start prepares it and as each listed change extends it.
//
//   Datetime,Event,Filename            header, written only when Start creates the file
//   2024-05-01 13:45:10,Added,C:\data\report.txt
// UTF-8 without byte-order mark, CR LF after every line, the separator of the user's locale,
// each field of a change quoted where needed.
#pragma once

#include <string>

namespace fw {

std::u16string LogHeaderLine(char16_t separator);
std::u16string LogLine(const std::u16string& timestamp, const std::u16string& event,
                       const std::u16string& fullPath, char16_t separator);

// The folder that must be writable for the log: the text before the name's last delimiter
// (a root keeping its delimiter); the current folder for a bare name.
std::u16string LogFolderOf(const std::u16string& fileName);

enum class TLogPreparation { Ready, FolderNotWritable };

// Start's preparation: the log's folder must be writable; a file that does not exist yet is
// created holding the header line only; an existing file is left as it is. Throws EInOutError
// when the file cannot be created or its header written, and for an existing log that is not a
// regular file ("Not a regular file: <path>": a pipe, a device).
TLogPreparation PrepareAutoSaveLog(const std::u16string& fileName, char16_t separator);

}  // namespace fw
