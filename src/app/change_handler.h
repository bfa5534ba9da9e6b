// The handling of one reported change, as the main window and foldwatch-cli both do it:
// filter by the include and exclude patterns, form the event text, the full path and the
// timestamp, drop an exact repeat of the change listed just before, list it, start its actions,
// append it to the auto-save log, and remember it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/format_settings.h"
#include "app/pattern_list.h"
#include "watch/directory_watch.h"
#include "watch/notify_record.h"
#include "watch/watch_set.h"

namespace fw {

// A row of the change list.
// What the engine knew of a changed entry when it reported the change.
enum class TEntryKind : std::uint8_t { Unknown, File, Folder };
TEntryKind EntryKindOf(std::uint8_t changeFlags);  // from TChangeFlag bits

struct TChangeRow {
  std::u16string Timestamp;
  TWatchAction Action = waAdded;  // its event text is EventTextOf(Action)
  std::u16string FullPath;        // the folder text joined with the relative name
  bool Inferred = false;          // found by rescanning, not reported by the system
  TLocalTime Time{};              // the instant that Timestamp shows, read once for the row
  TEntryKind Kind = TEntryKind::Unknown;
  // A RenamedNew's old full path, where the change just before it was its RenamedOld.
  std::u16string From{};
  TChangeWho Who{};  // who made it, where the engine knew (Pid 0: not known)
  // The watched folder the change belongs to (of several, the most specific); valid while the
  // row is added.
  std::u16string_view Root{};
};

// The event text of an action: its name without "wa" ("Added", "RenamedOld").
std::u16string EventTextOf(TWatchAction action);
// The folder text followed by the relative name; a delimiter goes between them when the
// folder text does not end with one.
std::u16string JoinFullPath(const std::u16string& folderText, const std::u16string& relative);

// What starting a watch and handling its changes read from and do to their surroundings: the
// window's controls, or the headless program's options. Called on the owner's thread.
class TChangeView {
 public:
  virtual ~TChangeView() = default;
  virtual std::u16string FolderText() = 0;       // Edit1: the folder to watch, as typed
  virtual bool Subdirectories() = 0;             // CheckBox1
  virtual std::u16string IncludePatterns() = 0;  // Edit3
  virtual void SetIncludePatterns(const std::u16string& patterns) = 0;
  virtual std::u16string ExcludePatterns() = 0;  // Edit4
  virtual bool AutoSaveOn() = 0;                 // CheckBoxAutoSave
  virtual std::u16string AutoSaveFile() = 0;     // EditAutoSave
  // Whether changes of this kind are listed at all: one that is not is neither listed nor
  // logged nor acted on. Every kind by default.
  virtual bool ListsEvent(TWatchAction /*action*/) { return true; }
  // Folders watched beside the first one (FolderText), each with its own choice of subfolders;
  // none by default.
  virtual std::vector<TWatchRoot> MoreFolders() { return {}; }
  virtual void AddRow(const TChangeRow& row) = 0;
  // Starts the actions of this kind of change (ExecuteActions of actions.h, on the view's list).
  virtual void ExecuteActions(const std::u16string& event, const std::u16string& fullPath) = 0;
};

// Whether the view lists a change of this kind and relative name: it lists the kind
// (ListsEvent), the include patterns match the name and then the exclude patterns do not (so a
// faulty exclude pattern is reported only when it matters). Throws EMaskError for a faulty
// pattern. The filter of TChangeHandler::Handle.
bool ListsChange(TChangeView& view, TPatternMatcher& matcher, TWatchAction action,
                 std::u16string_view fileName);

enum class TStartOutcome { Started, LogFolderNotWritable };

// Starting a watch, as the window's Start button and the headless program both do it: the
// auto-save log is prepared first (a new file gets its header), so that a log that cannot be
// written stops the start before anything else changes; an empty include list becomes "*";
// then the watch is set up from the view, with every option and every action, and started:
// the view's folder on the set's first root, its further folders beside it.
// Throws what PrepareAutoSaveLog and TWatchSet::Start throw.
TStartOutcome StartMonitoring(TWatchSet& watches, TChangeView& view);

class TChangeHandler {
 public:
  using TClock = std::function<TLocalTime()>;
  explicit TChangeHandler(TChangeView& view, TClock clock = &LocalTimeNow,
                          TFormatSettings settings = UserFormatSettings());

  // One change of the watch of `watchedFolder`, relative name as reported. The full path joins
  // the folder that is watched, not the text typed for it (which may differ by blanks at its
  // ends). A kind of change that the view does not list (ListsEvent) is ignored. Throws
  // EMaskError for a faulty pattern (nothing is listed) and EInOutError when the log cannot be
  // written (the change is listed and its actions started, but it is not remembered).
  // `flags`: what the engine knew of the change (TChangeFlag bits, TWatchChange::Flags): one
  // found by rescanning (cfInferred) is listed and logged the same way, the row marked; the
  // row's Kind comes from cfFolder and cfFile. A RenamedNew right after its RenamedOld gets the
  // old full path in From, whether or not the RenamedOld was listed. `who`: who made the change,
  // where the engine knew (TWatchChange::Who), carried to the row.
  void Handle(TWatchAction action, const std::u16string& fileName,
              const std::u16string& watchedFolder, std::uint8_t flags = 0,
              const TChangeWho& who = {});

  // The last listed change: its timestamp, event text and relative name. Empty at first; only
  // a listed change sets them.
  std::u16string LastChangeTime;
  std::u16string LastChangeEvent;
  std::u16string LastChangeFile;

 private:
  std::u16string Timestamp(const TLocalTime& t);

  TChangeView& view_;
  TClock clock_;
  TFormatSettings settings_;
  TPatternMatcher matcher_;
  std::u16string last_old_;  // the full path of a RenamedOld handled last, until the next change
  std::u16string last_old_root_;  // the folder of that RenamedOld
  std::u16string last_root_;      // the folder of the change listed last
  // The last formatted time, for the many changes of one millisecond.
  TLocalTime cached_time_{};
  std::u16string cached_format_, cached_text_;
};

}  // namespace fw
