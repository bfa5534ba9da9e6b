// Actions: a kind of change tied to a file that is opened, with the changed item's full path as
// its parameter, whenever a change of that kind is listed. Stored in actions.csv:
//   <EF BB BF>Added|C:\tools\notify.exe<CR LF>
// one line per action in list order, no header, no quoting; no file while there is no action.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct TAction {
  std::u16string Event;  // "Added" ... when made in the panel; any text when read from a file
  std::u16string File;
  friend bool operator==(const TAction&, const TAction&) = default;
};

// Reads actions.csv; no file gives no actions. Throws EInOutError when it exists but cannot
// be read. Lines without "|", or with an empty file part, are skipped.
std::vector<TAction> LoadActions(const std::u16string& path);
std::vector<TAction> ParseActions(std::string_view bytes);

// Writes actions.csv whole (or deletes it for an empty list; a failure to delete is ignored).
// Throws EInOutError.
void SaveActions(const std::u16string& path, const std::vector<TAction>& actions);
std::string SerializeActions(const std::vector<TAction>& actions);

// Starts every action whose event equals `event` exactly, in list order, with the full path as
// parameter; the list may change while it runs. What the started programs do is their own.
void ExecuteActions(const std::vector<TAction>& actions, const std::u16string& event,
                    const std::u16string& fullPath);

}  // namespace fw
