// What foldwatch-cli writes: a line per listed change on standard output (tab-separated or
// JSON), and its lines on standard error (the ready line, errors and warnings).
#pragma once

#include <string>
#include <string_view>

#include "app/change_handler.h"
#include "cli/cli_options.h"
#include "watch/notify_record.h"

namespace fw {

enum class TLineFormat { Tsv, Json, Null };

// Appends one listed change as a line of standard output, without the line end.
// Tsv: time<TAB>event<TAB>full path, and <TAB>inferred for a change found by rescanning; each
// field with tab, CR, LF and (where "/" is the delimiter) backslash escaped (AppendTsvField),
// so that a name with a line break stays one line that can be read back exactly.
// Json: {"time":"...","time_iso":"...","event":"...","path":"..."} with ,"path_base64":"..."
// when the path has bytes that are not UTF-8 (written as \udcXX escapes in "path") and
// ,"inferred":true; "time_iso" is the time in ISO 8601 whatever `time` asks for. Then
// ,"kind":"file" or "folder" where the engine knew it (not for Windows' own reports), and for a
// RenamedNew whose RenamedOld came just before it ,"from":"<old full path>" (with
// ,"from_base64" as for the path).
// Null: a record for a reader that splits at NUL: time<TAB>event<TAB>live or inferred<TAB>full
// path, the path last and exactly its bytes (the time escaped as in Tsv), without the NUL.
// The time is the row's instant in the form `time` asks for: the row's Timestamp (Local),
// IsoTime or EpochTime. With `kinds` (--kinds) Tsv and Null always have five fields, readable
// by position: Tsv time, event, path, live or inferred, kind; Null time, event, live or
// inferred, kind, path. The kind is "file", "folder" or "unknown". Json has the kind anyway.
// With `who` (--who) Tsv ends with two more fields, the process id (empty where not known) and
// the process's name (escaped as a field), and Null has them before the path; Json gets
// ,"pid":N,"process":"name" where the id is known (the name empty when the process had ended).
void AppendChangeLine(std::string& out, const TChangeRow& row, TLineFormat format,
                      TTimeForm time = TTimeForm::Local, bool kinds = false, bool who = false);

// The instant in ISO 8601, local time with milliseconds and its offset from UTC:
// "2024-05-01T13:45:10.123+02:00" ("+00:00" for UTC).
std::string IsoTime(const TLocalTime& t);
// The instant as seconds since 1970-01-01 UTC with milliseconds: "1714563910.123".
std::string EpochTime(const TLocalTime& t);

// Appends text as a JSON string that is valid UTF-8 whatever the text holds: a code unit that
// is half of no pair (on Linux a byte of a name that is not UTF-8, kept as U+DC80..U+DCFF) is
// written as its \uXXXX escape, as are control characters. False when the text had such a
// lone half.
bool AppendJsonString(std::string& out, std::u16string_view text);

// The bytes in base64 with padding (RFC 4648).
std::string Base64(std::string_view bytes);

// The line on standard error that says every folder is watched, in the interface's language:
// "Watching 81 folders", "Watching 1 folder", or where the system watches the tree as a whole
// (FoldersWatched < 0) "Watching the folder and its subfolders". Of several watched folders
// (`roots`, counted in FoldersWatched): "Watching 3 folders and 20001 subfolders", "Watching 3
// folders and their subfolders".
std::u16string ReadyText(const TWatchProgress& progress, bool subdirectories,
                         std::int64_t roots = 1);
// The same with the time it took from the start: "Watching 81 folders (ready in 12 ms)".
// Scripts wait for its beginning, "Watching ", in the English texts.
std::u16string ReadyLine(const TWatchProgress& progress, bool subdirectories, long long readyMs,
                         std::int64_t roots = 1);

// How a line on standard error is meant.
enum class TSeverity { Info, Warning, Error };

// The bytes of a text said on standard error, each of its lines ended by the console's line
// end. When standard error is the journal (StandardErrorIsJournal), every line of a warning
// starts with "<4>" and every line of an error with "<3>", the syslog priorities that the
// journal reads from the start of a line (sd-daemon(3)); otherwise the text is as it is.
std::string StandardErrorText(std::u16string_view text, TSeverity severity, bool journal);

}  // namespace fw
