#include "app/auto_save.h"

#include "app/text_files.h"
#include "platform/error.h"
#include "platform/files.h"

namespace fw {

std::u16string LogHeaderLine(char16_t sep) {
  return u"Datetime" + std::u16string(1, sep) + u"Event" + std::u16string(1, sep) + u"Filename";
}

std::u16string LogLine(const std::u16string& timestamp, const std::u16string& event,
                       const std::u16string& fullPath, char16_t sep) {
  std::u16string line = QuoteField(timestamp, sep);
  line.push_back(sep);
  line += QuoteField(event, sep);
  line.push_back(sep);
  line += QuoteField(fullPath, sep);
  return line;
}

std::u16string LogFolderOf(const std::u16string& fileName) {
  const std::u16string folder = ExtractFileDir(fileName);
  // A name without a folder is written to the current folder, so that is the one to test.
  return folder.empty() ? std::u16string(u".") : folder;
}

TLogPreparation PrepareAutoSaveLog(const std::u16string& fileName, char16_t separator) {
  if (!IsFolderWritable(LogFolderOf(fileName))) return TLogPreparation::FolderNotWritable;
  // A pipe or a device would take the lines (or block their writing), never keep them.
  if (PathKind(fileName) == TPathKind::Other) {
    throw EInOutError(0, u"Not a regular file: " + fileName);
  }
  if (!FileExists(fileName)) {
    CreateEmptyFile(fileName);
    AppendLineToFile(fileName, LogHeaderLine(separator));
  }
  return TLogPreparation::Ready;
}

}  // namespace fw
