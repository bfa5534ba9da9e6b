/*
 * Turns each reported change into a listed row: Handle pairs the halves of a rename, filters
 * through ListsChange, formats a cached timestamp, drops an exact repeat, then adds the row,
 * starts its actions and appends the log line. The state kept across calls is the pending
 * RenamedOld path, the last listed change and the last formatted time, so Handle must see changes
 * in the order they were reported. StartMonitoring prepares the log, then sets up the first watch
 * from the view and starts the whole set.
 */
#include "app/change_handler.h"

#include "app/app_globals.h"
#include "app/auto_save.h"
#include "app/date_time_format.h"
#include "app/text_files.h"
#include "platform/files.h"

namespace fw {

std::u16string EventTextOf(TWatchAction action) {
  const std::u16string name = WatchActionName(action);
  // The size check above 2 keeps a name that is just "wa" whole instead of emptying it; "waAdded"
  // gives "Added".
  return (name.size() > 2 && name.compare(0, 2, u"wa") == 0) ? name.substr(2) : name;
}

std::u16string JoinFullPath(const std::u16string& folderText, const std::u16string& relative) {
  // An empty folder text yields the relative name alone; "C:\data" with "a.txt" gets a delimiter
  // between them, while "C:\" already ends in one and gets none.
  if (folderText.empty() || IsPathDelimiter(folderText.back())) return folderText + relative;
  return folderText + PathDelimiter() + relative;
}

TChangeHandler::TChangeHandler(TChangeView& view, TClock clock, TFormatSettings settings)
    : view_(view), clock_(std::move(clock)), settings_(std::move(settings)) {}

std::u16string TChangeHandler::Timestamp(const TLocalTime& t) {
  const bool same = t.Year == cached_time_.Year && t.Month == cached_time_.Month &&
                    t.Day == cached_time_.Day && t.Hour == cached_time_.Hour &&
                    t.Minute == cached_time_.Minute && t.Second == cached_time_.Second &&
                    t.Millisecond == cached_time_.Millisecond;
  // The text is reformatted when any field from year to millisecond differs or the format changed
  // since the last call; otherwise it is reused, so a burst within one millisecond is formatted
  // once.
  if (!same || cached_format_ != CurrentDateTimeFormat) {
    cached_time_ = t;
    cached_format_ = CurrentDateTimeFormat;
    cached_text_ = FormatDateTime(CurrentDateTimeFormat, t, settings_);
  }
  return cached_text_;
}

TEntryKind EntryKindOf(std::uint8_t changeFlags) {
  return (changeFlags & cfFolder) ? TEntryKind::Folder
         : (changeFlags & cfFile) ? TEntryKind::File
                                  : TEntryKind::Unknown;
}

bool ListsChange(TChangeView& view, TPatternMatcher& matcher, TWatchAction action,
                 std::u16string_view fileName) {
  // The exclude list is consulted only for changes that the include list let through.
  return view.ListsEvent(action) && matcher.Matches(fileName, view.IncludePatterns()) &&
         !matcher.Matches(fileName, view.ExcludePatterns());
}

void TChangeHandler::Handle(TWatchAction action, const std::u16string& fileName,
                            const std::u16string& watchedFolder, std::uint8_t flags,
                            const TChangeWho& who) {
  // A rename's halves come one right after the other; the old name is known to the new one.
  std::u16string from;
  // last_old_ is cleared on every change, before the filter, so any change between the two halves,
  // listed or not, breaks the pair; a different folder breaks it too.
  if (action == waRenamedNew && last_old_root_ == watchedFolder) from = std::move(last_old_);
  last_old_.clear();
  if (action == waRenamedOld) {
    // The old path is stored before the filter, so an unlisted RenamedOld still gives its
    // RenamedNew a From.
    last_old_ = JoinFullPath(watchedFolder, fileName);
    last_old_root_ = watchedFolder;
  }
  if (!ListsChange(view_, matcher_, action, fileName)) return;
  const std::u16string fullPath = JoinFullPath(watchedFolder, fileName);
  const std::u16string event = EventTextOf(action);
  const TLocalTime now = clock_();
  const std::u16string timestamp = Timestamp(now);
  // A change that repeats the one listed just before within the same timestamp says nothing new.
  if (timestamp == LastChangeTime && event == LastChangeEvent && fileName == LastChangeFile &&
      watchedFolder == last_root_) {
    return;
  }
  view_.AddRow({timestamp, action, fullPath, (flags & cfInferred) != 0, now, EntryKindOf(flags),
                std::move(from), who, watchedFolder});
  view_.ExecuteActions(event, fullPath);
  if (view_.AutoSaveOn()) {
    AppendLineToFile(view_.AutoSaveFile(), LogLine(timestamp, event, fullPath, ListSeparator()));
  }
  // Remembered only once the log has it: a change whose log line failed may be listed again.
  LastChangeTime = timestamp;
  LastChangeEvent = event;
  LastChangeFile = fileName;
  if (last_root_ != watchedFolder) last_root_ = watchedFolder;
}

TStartOutcome StartMonitoring(TWatchSet& watches, TChangeView& view) {
  // The log is checked first, so a log that cannot be prepared leaves the include patterns and the
  // watch untouched.
  if (view.AutoSaveOn() && PrepareAutoSaveLog(view.AutoSaveFile(), ListSeparator()) ==
                               TLogPreparation::FolderNotWritable) {
    return TStartOutcome::LogFolderNotWritable;
  }
  if (view.IncludePatterns().empty()) view.SetIncludePatterns(u"*");
  TDirectoryWatch& watch = watches.First();
  watch.SetWatchSubTree(view.Subdirectories());
  watch.SetDirectory(view.FolderText());
  watch.SetWatchOptions(TWatchOptions::All());
  watch.SetWatchActions(TWatchActions::All());
  watches.SetMoreRoots(view.MoreFolders());
  watches.Start();
  return TStartOutcome::Started;
}

}  // namespace fw
