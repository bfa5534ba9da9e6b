#include "app/actions.h"

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw {

std::vector<TAction> ParseActions(std::string_view bytes) {
  std::vector<TAction> actions;
  for (const auto& line : SplitLines(DecodeUtf8OrFallback(bytes))) {
    // Every "|" is a line break of its own: the first two parts count, the rest is ignored.
    std::u16string text = line;
    for (auto& c : text) {
      if (c == u'|') c = u'\n';
    }
    const auto parts = SplitLines(text);
    if (parts.size() >= 2) actions.push_back({parts[0], parts[1]});
  }
  return actions;
}

std::vector<TAction> LoadActions(const std::u16string& path) {
  if (!FileExists(path)) return {};
  return ParseActions(ReadFileBytes(path));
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
