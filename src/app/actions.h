// Actions: a kind of change tied to a file that is opened, with the changed item's full path as
// its parameter, whenever a change of that kind is listed. Stored in actions.csv:
//   <EF BB BF>Added|C:\tools\notify.exe<CR LF>
// one line per action in list order, no header, no quoting; no file while there is no action.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct TAction {
  std::u16string Event;  // "Added" ... when made in the panel; any text when read from a file
  std::u16string File;
  friend bool operator==(const TAction&, const TAction&) = default;
};

// A line of actions.csv that was not loaded, and why.
struct TActionsProblem {
  std::size_t Line = 0;  // from 1
  std::u16string Text;   // "line 3: no file after \"|\"; the line is not loaded"
};

struct TActionsFile {
  std::vector<TAction> Actions;
  std::vector<TActionsProblem> Problems;
};

// The largest actions.csv that is read: a line per action, so a few hundred bytes an action.
inline constexpr std::size_t kMaxActionsFileBytes = 1 << 20;

// The actions of the file's bytes, as they are written. Lines without "|" (empty lines among
// them) are skipped; a line with "|" but no file after it ("Added|", "Added||x") is not loaded
// and is a problem of the result: such an action could never start anything. So is a line
// whose file part holds a further "|" ("Added|/opt/a|b"): no saved path holds one (see
// ActionFileRefusal), and the path up to it would start another program.
TActionsFile ParseActionsFile(std::string_view bytes);
std::vector<TAction> ParseActions(std::string_view bytes);  // the actions of ParseActionsFile

// Why a file cannot be an action's file, or empty when it can: actions.csv has no escape, so a
// path holding "|", CR or LF (all legal in a Linux name) would be read back cut at it, and
// another program would start. "its path holds \"|\", which the actions file cannot keep".
std::u16string ActionFileRefusal(std::u16string_view file);

// Reads actions.csv; no file gives no actions. Each action's file is resolved once, to a full
// path: a relative name is taken from the folder of actions.csv (never looked up in PATH, nor
// in the current folder). Throws EInOutError when the file exists but cannot be read, is not a
// regular file (a folder, a device, a pipe) or is larger than kMaxActionsFileBytes.
TActionsFile LoadActions(const std::u16string& path);

// The file of an action as a full path: relative names taken from `folder`.
std::u16string ResolveActionFile(const std::u16string& folder, const std::u16string& file);

// Writes actions.csv whole (or deletes it for an empty list; a failure to delete is ignored).
// Throws EInOutError.
void SaveActions(const std::u16string& path, const std::vector<TAction>& actions);
std::string SerializeActions(const std::vector<TAction>& actions);

// Starts every action whose event equals `event` exactly, in list order, with the full path as
// parameter; the list may change while it runs. The action's file is started as it stands (a
// full path once loaded). What the started programs do is their own.
void ExecuteActions(const std::vector<TAction>& actions, const std::u16string& event,
                    const std::u16string& fullPath);

}  // namespace fw
