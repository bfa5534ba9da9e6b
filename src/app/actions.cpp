#include "app/actions.h"

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw {

TActionsFile ParseActionsFile(std::string_view bytes) {
  TActionsFile file;
  const auto lines = SplitLines(DecodeUtf8OrFallback(bytes));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every "|" is a line break of its own: the first two parts count, the rest is ignored.
    std::u16string text = lines[i];
    const bool hasBar = text.find(u'|') != std::u16string::npos;
    for (auto& c : text) {
      if (c == u'|') c = u'\n';
    }
    const auto parts = SplitLines(text);
    if (parts.size() >= 2 && !parts[1].empty()) {
      file.Actions.push_back({parts[0], parts[1]});
    } else if (hasBar) {
      const long long line = static_cast<long long>(i) + 1;
      file.Problems.push_back(
          {i + 1, u"line " + IntToU16(line) + u": no file after \"|\"; the line is not loaded"});
    }
  }
  return file;
}

std::vector<TAction> ParseActions(std::string_view bytes) {
  return ParseActionsFile(bytes).Actions;
}

std::u16string ResolveActionFile(const std::u16string& folder, const std::u16string& file) {
  if (IsAbsolutePath(file)) return file;
  return ExpandFileName(IncludeTrailingPathDelimiter(folder) + file);
}

TActionsFile LoadActions(const std::u16string& path) {
  if (PathKind(path) == TPathKind::None) return {};
  TActionsFile file = ParseActionsFile(ReadRegularFile(path, kMaxActionsFileBytes));
  const std::u16string folder = ExtractFileDir(ExpandFileName(path));
  for (auto& action : file.Actions)
    action.File = ResolveActionFile(folder, action.File);
  return file;
}

std::string SerializeActions(const std::vector<TAction>& actions) {
  std::string out = "\xEF\xBB\xBF";
  for (const auto& a : actions) {
    AppendUtf16AsUtf8(a.Event, out);
    out += '|';
    AppendUtf16AsUtf8(a.File, out);
    out += "\r\n";
  }
  return out;
}

void SaveActions(const std::u16string& path, const std::vector<TAction>& actions) {
  if (actions.empty()) {
    DeleteFileIfExists(path);
    return;
  }
  WriteFileAtomically(path, SerializeActions(actions));
}

void ExecuteActions(const std::vector<TAction>& actions, const std::u16string& event,
                    const std::u16string& fullPath) {
  // By index and by copy: starting a program may dispatch messages (ShellExecuteW does), and a
  // handler may change the list meanwhile.
  for (std::size_t i = 0; i < actions.size(); ++i) {  // NOLINT(modernize-loop-convert)
    const TAction action = actions[i];  // NOLINT(performance-unnecessary-copy-initialization)
    if (action.Event == event) ShellOpenWithParameter(action.File, fullPath);
  }
}

}  // namespace fw
