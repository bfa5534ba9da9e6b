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
    // The event up to the first "|", the file after it. A path cannot hold a further "|" (none
    // is ever saved), so a file part that holds one is not loaded: the path up to it would
    // start another program.
    const std::u16string& text = lines[i];
    const std::size_t bar = text.find(u'|');
    if (bar == std::u16string::npos) continue;
    const std::u16string rest = text.substr(bar + 1);
    const std::size_t further = rest.find(u'|');
    const std::u16string line = u"line " + IntToU16(static_cast<long long>(i) + 1) + u": ";
    if (further == 0 || rest.empty()) {
      file.Problems.push_back({i + 1, line + u"no file after \"|\"; the line is not loaded"});
    } else if (further != std::u16string::npos) {
      file.Problems.push_back(
          {i + 1, line + u"a further \"|\" after the file's path, which cannot hold one; the "
                         u"line is not loaded"});
    } else {
      file.Actions.push_back({text.substr(0, bar), rest});
    }
  }
  return file;
}

std::u16string ActionFileRefusal(std::u16string_view file) {
  std::u16string what;
  if (file.find(u'|') != std::u16string_view::npos) {
    what = u"\"|\"";
  } else if (file.find(u'\n') != std::u16string_view::npos) {
    what = u"a line break (LF)";
  } else if (file.find(u'\r') != std::u16string_view::npos) {
    what = u"a line break (CR)";
  } else {
    return {};
  }
  return u"its path holds " + what + u", which the actions file cannot keep";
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
