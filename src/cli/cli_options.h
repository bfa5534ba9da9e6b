// foldwatch-cli's command line: GNU conventions (--opt VALUE and --opt=VALUE, short forms that
// combine as -nq or take their value as -t5 or -t 5, "--" before a FOLDER that starts with "-").
// Every option holds for the whole program, not for one folder: several folders are watched
// alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/notify_record.h"
#include "watch/watch_options.h"

namespace fw {

// How the time of a change is written on standard output (--time).
enum class TTimeForm {
  Local,  // the program's format language (--datetime-format), as the log has it
  Iso,    // ISO 8601 with milliseconds and the offset from UTC: 2024-05-01T13:45:10.123+02:00
  Epoch,  // seconds since 1970-01-01 UTC with milliseconds: 1714563910.123
};

struct TCliOptions {
  std::u16string Folder;
  std::vector<std::u16string> MoreFolders;  // watched beside Folder, with the same options
  std::u16string Include = u"*";
  std::u16string Exclude = u"*.zip;*.rar";
  bool Subdirectories = true;
  std::optional<std::u16string> LogFile;
  std::optional<std::u16string> DateTimeFormat;
  std::optional<std::u16string> ActionsFile;
  bool Json = false;
  bool Quiet = false;         // no "Watching N folders" line on standard error
  bool SinceLastRun = false;  // list what changed since the last run; keep this run's snapshot
  TWatchActions Events = TWatchActions::All();  // the kinds of change listed (--event)
  bool Once = false;                            // end after the first listed change
  std::optional<long long> TimeoutMs;           // end when nothing was listed for this long
  TTimeForm Time = TTimeForm::Local;
  bool Null = false;   // records end with NUL, names unescaped
  bool Kinds = false;  // lines and records say live or inferred, and file or folder
  // Programs held in check: the quiet time that ends a burst of changes (nothing given: each
  // action starts as its change is listed, the command waits kExecQuietMs), the action programs
  // running at once (nothing given: the number of cores), the command run for each burst.
  std::optional<long long> DebounceMs;
  std::optional<long long> MaxActions;
  std::vector<std::u16string> Exec;
  TSourceKind Backend = TSourceKind::Auto;  // what watches the tree (--backend)
  bool Who = false;      // the process that made each change, where the source knows (--who)
  bool Journal = false;  // each change also to the journal, with fields of its own (--journal)
  // Publishing each listed change to a broker (--publish URL, checked when parsed), and the
  // files and limits that go with it.
  std::optional<std::u16string> Publish;
  std::optional<std::u16string> PublishCafile;
  std::optional<std::u16string> PublishPasswordFile;
  std::optional<std::u16string> PublishSpool;
  std::optional<std::uint64_t> PublishSpoolMax;
  bool Help = false;
  bool Version = false;
};

// The quiet time of --exec when --debounce is not given.
inline constexpr long long kExecQuietMs = 100;

struct TCliParse {
  TCliOptions options;
  std::u16string error;  // empty when the command line is good
};

TCliParse ParseCliArguments(const std::vector<std::u16string>& args);

// The kinds of change of an --event value ("added,RenamedNew"): names separated by ",", in any
// letter case, blanks around them ignored. False for an unknown or empty name.
bool ParseEventKinds(const std::u16string& text, TWatchActions& kinds);

// Where a --datetime-format holds a strftime directive (%Y, %-d) outside quoted text, the
// directive; empty when it holds none.
std::u16string StrftimeDirectiveIn(const std::u16string& format);

extern const char kCliUsage[];

}  // namespace fw
