/*
 * Parses foldwatch-cli's command line into TCliOptions. Each argument is matched against one table
 * of options, whose entries pair a long name and an optional letter with a setter that checks and
 * stores the value and returns an error text, empty on success. ParseCliArguments walks the
 * arguments, hands long and short forms to TakeLong and TakeShorts, takes --exec and all after it
 * as the command, and stops at the first error. Checks that involve several options run last in
 * CheckTogether. An unknown long name gets a "did you mean" hint from edit distance over the same
 * table.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cli/publish_options.h"

namespace fw {

// The text shown for --help; its option names, defaults and limits are meant to match kOptions and
// the checks below.
const char kCliUsage[] =
    "Usage: foldwatch-cli FOLDER... [options]\n"
    "       foldwatch-cli [options] -- FOLDER...   (a FOLDER that starts with \"-\")\n"
    "Watches each FOLDER (and its subfolders) and lists each change on standard output: time,\n"
    "event, full path, separated by tabs. Once every folder is watched, says so on standard\n"
    "error (\"Watching N folders\"). Folders that overlap are watched once; a change inside\n"
    "a FOLDER that lies in another is listed under the inner one.\n"
    "\n"
    "What is listed:\n"
    "  -i, --include PATTERNS   names to list, ';' between masks (default \"*\")\n"
    "  -x, --exclude PATTERNS   names not to list (default \"*.zip;*.rar\"); a folder\n"
    "                           below which nothing can be listed (\"node_modules*\") is\n"
    "                           not watched at all\n"
    "  -e, --event KINDS        kinds of change to list, ',' between them (default all):\n"
    "                           Added, Modified, Removed, RenamedOld, RenamedNew, in any case;\n"
    "                           the others are neither listed nor logged nor acted on\n"
    "  -n, --no-subdirs         watch each FOLDER itself only\n"
    "      --since-last-run     first list what changed since the last run with this option\n"
    "                           (a fourth field \"inferred\"), kept in the user's cache folder\n"
    "      --backend KIND       what watches the tree on Linux: auto (default: inotify, and\n"
    "                           fanotify where permitted once the tree has more than 100,000\n"
    "                           folders or more than the inotify watches left), inotify, or\n"
    "                           fanotify (one mark on the whole file system, not a watch per\n"
    "                           folder; needs root or CAP_SYS_ADMIN, else inotify)\n"
    "      --who                the process that made each change: its id and name (JSON\n"
    "                           \"pid\" and \"process\"; two more fields at the end of the\n"
    "                           line, before the path with --null); only fanotify knows\n"
    "\n"
    "How it is written:\n"
    "  -j, --json               one JSON object per line instead of tab-separated fields\n"
    "                           (\"folder\": the FOLDER the change belongs to)\n"
    "  -0, --null               end each change with a NUL byte, not a line end, and write\n"
    "                           names as they are (for xargs -0 and read -d ''); the fields:\n"
    "                           time, event, live or inferred, path (not with --json)\n"
    "  -k, --kinds              two more fields, always: live or inferred, then file, folder\n"
    "                           or unknown (what the entry was at the change); with --null\n"
    "                           they come before the path, which stays last\n"
    "      --time FORM          local (default; see --datetime-format),\n"
    "                           iso (2024-05-01T13:45:10.123+02:00) or epoch (1714563910.123)\n"
    "      --datetime-format FMT  the time of \"--time local\" and of the log, in the format\n"
    "                           language yyyy mm dd hh nn ss zzz (default\n"
    "                           \"yyyy-mm-dd hh:nn:ss\"; strftime's %Y is refused)\n"
    "  -q, --quiet              do not say when every folder is watched\n"
    "      --journal            also send each change to the systemd journal, with the fields\n"
    "                           FOLDWATCH_EVENT, FOLDWATCH_PATH, FOLDWATCH_INFERRED and\n"
    "                           FOLDWATCH_FOLDER (on by itself when standard output is the\n"
    "                           journal)\n"
    "\n"
    "When it ends:\n"
    "  -1, --once               end after the first listed change (status 0)\n"
    "  -t, --timeout SECONDS    end with status 4 when nothing was listed for SECONDS (such as\n"
    "                           30 or 0.5), counted from the \"Watching\" line and again from\n"
    "                           each listed change\n"
    "\n"
    "What else is done:\n"
    "      --log FILE           append every listed change to FILE (CSV; created with a header)\n"
    "      --actions FILE       start the actions of FILE (an actions.csv) for listed changes\n"
    "      --debounce MS        hold actions back until MS milliseconds pass without a change\n"
    "                           of their kind, then start each once per changed path (default\n"
    "                           0: at each change); --exec waits this long too (default 100)\n"
    "      --max-actions N      run at most N action programs at once, the rest queued\n"
    "                           (default the number of cores)\n"
    "      --exec CMD [ARGS...] the last option: after a quiet time, run CMD with ARGS (not\n"
    "                           through a shell) with the changed paths on its standard input,\n"
    "                           one per line (NUL-ended with -0); never two runs at once,\n"
    "                           changes during a run make one more run after it\n"
    "\n"
    "Publishing to a broker (each listed change as a JSON message, kept on disk until the\n"
    "broker has it):\n"
    "      --publish URL        mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://... (TLS,\n"
    "                           always verified): topics PREFIX/<this host>/changes,\n"
    "                           .../status (retained online/offline) and .../gap\n"
    "      --publish-cafile FILE  the CA certificates that mqtts:// trusts (default the\n"
    "                           system's)\n"
    "      --publish-password-file FILE  the USER's password (a file only its owner can read);\n"
    "                           else the environment variable FOLDWATCH_PUBLISH_PASSWORD\n"
    "      --publish-spool DIR  where unacknowledged messages wait (default\n"
    "                           $XDG_STATE_HOME/HALVERN/Foldwatch/spool)\n"
    "      --publish-spool-max SIZE  the spool's limit, such as 64M or 1G (default 256M);\n"
    "                           when full, changes are counted and a gap message says so\n"
    "\n"
    "  -h, --help               show this text\n"
    "      --version            show the version\n"
    "\n"
    "Options go before or after FOLDER; --opt=VALUE is --opt VALUE; short switches combine\n"
    "(-nq) and a short option takes its value attached or next (-t5, -t 5).\n"
    "\n"
    "Events: Added, Removed, Modified, RenamedOld, RenamedNew. Changes found by rescanning,\n"
    "after the system lost notifications (error 1022) or since the last run, carry a fourth\n"
    "field \"inferred\" (JSON: \"inferred\": true). Ctrl+C stops watching.\n"
    "\n"
    "Exit status: 0 stopped (Ctrl+C, SIGTERM, the reader went away) or --once done;\n"
    "1 watching could not start or standard output could not be written; 2 a bad command\n"
    "line or a file it names (or --exec's CMD is not found); 3 every watched folder is\n"
    "gone (one of several gone is said, and the others are watched on); 4 --timeout\n"
    "passed. The --exec command's own status is not foldwatch-cli's: a failing run is said\n"
    "on standard error and watching goes on. At --once, --timeout or the folders' end,\n"
    "what waits for its quiet time is started at once and foldwatch-cli ends when those\n"
    "programs have ended (Ctrl+C stops waiting); Ctrl+C and SIGTERM start nothing more,\n"
    "say what was not run, and leave running programs running.\n"
    "\n"
    "Examples:\n"
    "  foldwatch-cli ~/inbox -e added,renamednew -x '*.part'\n"
    "  foldwatch-cli ~/inbox -1 -t 60 -e added -q && echo 'a file arrived'\n"
    "  foldwatch-cli ~/project -j --time iso\n"
    "  foldwatch-cli ~/inbox ~/projects ~/Downloads -j\n"
    "  foldwatch-cli ~/site -q -x '*.swp' --debounce 300 --exec make html\n"
    "  foldwatch-cli ~/photos -0 -q -e added --debounce 1000 --exec xargs -0 -r gzip -k\n"
    "  foldwatch-cli ~/inbox -0 -q | while IFS=$'\\t' read -r -d '' time event how path; do\n"
    "    printf '%s %s\\n' \"$event\" \"$path\"; done\n";

namespace {

char16_t Lower(char16_t c) {
  // Only ASCII letters are lowered; option names and kinds are compared in this form.
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

std::u16string Lowered(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower);
  return text;
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Only called with non-negative constants; the do-while writes "0" for zero.
std::u16string IntToText(long long n) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + n % 10));
    n /= 10;
  } while (n != 0);
  return text;
}

// A day of quiet at most, and a thousand programs at once.
constexpr long long kMaxDebounceMs = 86'400'000;
// 86,400,000 ms is 24 × 60 × 60 × 1000, one day.
constexpr long long kMaxMaxActions = 1000;

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// What one option does with its value (a switch gets an empty one): an error text, empty when
// the value is good.
struct TState {
  // The options being filled; every setter writes into this one object.
  TCliOptions& o;
  bool eventsGiven = false;  // a further --event adds its kinds to those before
};
using TApply = std::u16string (*)(TState&, const std::u16string&);

struct TOption {
  // Must match what follows "--" exactly, in lower case, since FindLong compares without folding
  // case.
  const char16_t* name;  // the long form without "--"
  char16_t letter;       // the short form, 0 for none
  bool takesValue;
  TApply apply;
};

// ParseEventKinds clears `kinds` first, so a failed value leaves Events untouched.
std::u16string SetEvents(TState& s, const std::u16string& v) {
  TWatchActions kinds;
  if (!ParseEventKinds(v, kinds)) {
    return u"option --event: unknown event kind in \"" + v +
           u"\"; the kinds are Added, Modified, Removed, RenamedOld and RenamedNew, "
           u"separated by \",\"";
  }
  // The first --event replaces the default of all kinds; each later one adds to it: "-e added -e
  // removed" gives both.
  if (s.eventsGiven) kinds.Bits |= s.o.Events.Bits;
  s.o.Events = kinds;
  s.eventsGiven = true;
  return {};
}

// Seconds such as "30", "0.5" or ".25" as milliseconds (further decimals are dropped); nothing
// for anything else, for 0 and for more than 9 digits before the point.
std::optional<long long> SecondsAsMs(const std::u16string& v) {
  std::size_t i = 0;
  long long whole = 0;
  // At most nine whole digits are read; a tenth digit then stops the loop and fails the i !=
  // v.size() check, so "1234567890" is refused.
  while (i < v.size() && IsDigit(v[i]) && i < 9)
    whole = whole * 10 + (v[i++] - u'0');
  const std::size_t wholeDigits = i;
  long long ms = 0;
  std::size_t fractionDigits = 0;
  if (i < v.size() && v[i] == u'.') {
    // The increment skips the point before the first digit is read; scales 100, 10, 1 and then 0,
    // so the fourth and later decimals add nothing: "0.5" gives 500, ".25" gives 250, "1.2345"
    // gives 1234.
    for (long long scale = 100; ++i < v.size() && IsDigit(v[i]); scale /= 10, ++fractionDigits)
      ms += (v[i] - u'0') * scale;
  }
  const long long total = whole * 1000 + ms;
  // Anything left unread (a letter, a sign, a second point), no digit at all ("." alone) or a
  // total of 0 ("0", "0.0004") gives nothing; "5." is accepted as 5000.
  if (i != v.size() || wholeDigits + fractionDigits == 0 || total <= 0) return std::nullopt;
  return total;
}

std::u16string SetTimeout(TState& s, const std::u16string& v) {
  // The option is set to nothing on a bad value, so a later good --timeout can still replace it.
  s.o.TimeoutMs = SecondsAsMs(v);
  if (s.o.TimeoutMs) return {};
  return u"option --timeout: \"" + v +
         u"\" is not a number of seconds greater than 0 (such as 30 or 0.5)";
}

// A whole number from `low` to `high` (digits only), or nothing.
std::optional<long long> WholeNumber(const std::u16string& v, long long low, long long high) {
  // Twelve digits at most keeps n far inside long long before the range check; a sign, a space or
  // an empty value is refused.
  if (v.empty() || v.size() > 12 || !std::all_of(v.begin(), v.end(), IsDigit)) return std::nullopt;
  long long n = 0;
  for (const char16_t c : v)
    n = n * 10 + (c - u'0');
  if (n < low || n > high) return std::nullopt;
  return n;
}

std::u16string SetDebounce(TState& s, const std::u16string& v) {
  // 0 is allowed for --debounce, meaning at each change; only --max-actions requires at least 1.
  s.o.DebounceMs = WholeNumber(v, 0, kMaxDebounceMs);
  if (s.o.DebounceMs) return {};
  return u"option --debounce: \"" + v + u"\" is not a number of milliseconds from 0 to " +
         IntToText(kMaxDebounceMs);
}

std::u16string SetMaxActions(TState& s, const std::u16string& v) {
  s.o.MaxActions = WholeNumber(v, 1, kMaxMaxActions);
  if (s.o.MaxActions) return {};
  return u"option --max-actions: \"" + v + u"\" is not a number of programs from 1 to " +
         IntToText(kMaxMaxActions);
}

// --exec takes the rest of the command line; it is read before the table is consulted.
std::u16string TakenElsewhere(TState& /*s*/, const std::u16string& /*v*/) {
  // Listed in the table only so that its name is known to the single-dash check and to Suggestion;
  // ParseCliArguments takes "--exec" before the table is consulted.
  return {};
}

std::u16string SetTime(TState& s, const std::u16string& v) {
  // Case does not matter: "ISO" and "Epoch" are accepted.
  const std::u16string form = Lowered(v);
  if (form == u"local") {
    s.o.Time = TTimeForm::Local;
  } else if (form == u"iso") {
    s.o.Time = TTimeForm::Iso;
  } else if (form == u"epoch") {
    s.o.Time = TTimeForm::Epoch;
  } else {
    return u"option --time: \"" + v + u"\" is none of local, iso and epoch";
  }
  return {};
}

std::u16string SetBackend(TState& s, const std::u16string& v) {
  // Case does not matter here either; the choice is only stored, and whether fanotify can be used
  // is not decided here.
  const std::u16string kind = Lowered(v);
  if (kind == u"auto") {
    s.o.Backend = TSourceKind::Auto;
  } else if (kind == u"inotify") {
    s.o.Backend = TSourceKind::Inotify;
  } else if (kind == u"fanotify") {
    s.o.Backend = TSourceKind::Fanotify;
  } else {
    return u"option --backend: \"" + v + u"\" is none of auto, inotify and fanotify";
  }
  return {};
}

std::u16string SetPublish(TState& s, const std::u16string& v) {
  std::u16string error;
  // The URL is only checked here and stored as typed; ParsePublishUrl's error text is passed on
  // after the option's name.
  if (!ParsePublishUrl(v, error)) return u"option --publish: " + error;
  s.o.Publish = v;
  return {};
}

std::u16string SetSpoolMax(TState& s, const std::u16string& v) {
  // ParseByteSize yields nothing for a bad size, which makes the check below fail.
  s.o.PublishSpoolMax = ParseByteSize(v);
  if (s.o.PublishSpoolMax) return {};
  return u"option --publish-spool-max: \"" + v +
         u"\" is not a size from 1K to 1024G (digits with K, M or G, such as 64M)";
}

// A switch that sets its flag, and an option whose value is kept as it is.
template <bool TCliOptions::*Flag, bool Value = true>
std::u16string SetFlag(TState& s, const std::u16string& /*value*/) {
  // Value defaults to true; --no-subdirs uses false to clear Subdirectories.
  s.o.*Flag = Value;
  return {};
}
template <auto Field>
std::u16string SetText(TState& s, const std::u16string& value) {
  // The value is stored unchecked; an empty value is stored as it is.
  s.o.*Field = value;
  return {};
}

// Order matters: FindShort and FindLong return the first match, and Suggestion keeps the earliest
// of equally near names.
const TOption kOptions[] = {
    {u"include", u'i', true, SetText<&TCliOptions::Include>},
    {u"exclude", u'x', true, SetText<&TCliOptions::Exclude>},
    {u"event", u'e', true, SetEvents},
    {u"no-subdirs", u'n', false, SetFlag<&TCliOptions::Subdirectories, false>},
    {u"since-last-run", 0, false, SetFlag<&TCliOptions::SinceLastRun>},
    {u"backend", 0, true, SetBackend},
    {u"who", 0, false, SetFlag<&TCliOptions::Who>},
    {u"journal", 0, false, SetFlag<&TCliOptions::Journal>},
    {u"json", u'j', false, SetFlag<&TCliOptions::Json>},
    {u"null", u'0', false, SetFlag<&TCliOptions::Null>},
    {u"kinds", u'k', false, SetFlag<&TCliOptions::Kinds>},
    {u"time", 0, true, SetTime},
    {u"datetime-format", 0, true, SetText<&TCliOptions::DateTimeFormat>},
    {u"quiet", u'q', false, SetFlag<&TCliOptions::Quiet>},
    {u"once", u'1', false, SetFlag<&TCliOptions::Once>},
    {u"timeout", u't', true, SetTimeout},
    {u"log", 0, true, SetText<&TCliOptions::LogFile>},
    {u"actions", 0, true, SetText<&TCliOptions::ActionsFile>},
    {u"debounce", 0, true, SetDebounce},
    {u"max-actions", 0, true, SetMaxActions},
    {u"exec", 0, true, TakenElsewhere},
    {u"publish", 0, true, SetPublish},
    {u"publish-cafile", 0, true, SetText<&TCliOptions::PublishCafile>},
    {u"publish-password-file", 0, true, SetText<&TCliOptions::PublishPasswordFile>},
    {u"publish-spool", 0, true, SetText<&TCliOptions::PublishSpool>},
    {u"publish-spool-max", 0, true, SetSpoolMax},
    {u"help", u'h', false, SetFlag<&TCliOptions::Help>},
    {u"version", 0, false, SetFlag<&TCliOptions::Version>},
};

const TOption* FindLong(const std::u16string& name) {
  for (const auto& option : kOptions) {
    // Exact comparison: "--Json" is unknown, though Suggestion then offers --json.
    if (name == option.name) return &option;
  }
  return nullptr;
}

const TOption* FindShort(char16_t letter) {
  for (const auto& option : kOptions) {
    // Entries with letter 0 are skipped, so the NUL character never matches an option.
    if (option.letter != 0 && letter == option.letter) return &option;
  }
  return nullptr;
}

// Levenshtein distance kept in one row: row[j] holds the distance between a's first i characters
// and b's first j, and `diagonal` keeps the previous row's row[j - 1] before it is overwritten.
std::size_t EditDistance(const std::u16string& a, const std::u16string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three choices are deleting from a, inserting into a, and keeping or replacing a
      // character: "exlude" against "exclude" ends at 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean --exclude?)" for the long option nearest to `name` (without dashes): the one
// it begins, or one a few typing errors away; empty when none is near.
std::u16string Suggestion(const std::u16string& name) {
  const std::u16string lowered = Lowered(name);
  const TOption* best = nullptr;
  // A few typing errors means at most 1 + a quarter of the length: 2 for "exlude", 1 for "jsn".
  std::size_t bestDistance = 1 + lowered.size() / 4;
  for (const auto& option : kOptions) {
    const std::u16string candidate = option.name;
    // A typed prefix of two or more letters counts as distance 0: "pub" begins "publish"; compare
    // clips to the candidate's length, so a longer text never matches as a prefix.
    const bool begins = lowered.size() >= 2 && candidate.compare(0, lowered.size(), lowered) == 0;
    const std::size_t distance = begins ? 0 : EditDistance(lowered, candidate);
    // The first entry at the threshold is accepted, later ones only when strictly nearer, so among
    // ties the earlier table entry wins: "pub" gets --publish rather than --publish-cafile.
    if (distance <= bestDistance && (best == nullptr || distance < bestDistance)) {
      best = &option;
      bestDistance = distance;
    }
  }
  if (best == nullptr) return {};
  return u" (did you mean --" + std::u16string(best->name) + u"?)";
}

// A long option at args[i] ("--name" or "--name=value"); takes its value from the next argument
// when it needs one and has none attached.
std::u16string TakeLong(const std::vector<std::u16string>& args, std::size_t& i, TState& s) {
  const std::u16string& a = args[i];
  const std::size_t equals = a.find(u'=');
  // The name runs from after "--" up to '=' or the end: "--time=iso" gives "time"; "--=x" gives an
  // empty name, which is unknown.
  const std::u16string name = a.substr(2, equals == std::u16string::npos ? equals : equals - 2);
  const TOption* option = FindLong(name);
  // The name keeps the case typed, while Suggestion works on the lowered name.
  if (option == nullptr) return u"unknown option --" + name + Suggestion(name);
  if (!option->takesValue) {
    if (equals != std::u16string::npos) return u"option --" + name + u" takes no value";
    return option->apply(s, {});
  }
  // An attached value may be empty: "--include=" stores an empty text.
  if (equals != std::u16string::npos) return option->apply(s, a.substr(equals + 1));
  if (i + 1 >= args.size()) return u"option --" + name + u" needs a value";
  // The next argument is taken as the value even when it starts with '-': "-t -1" gives "-1" to
  // --timeout, which refuses it.
  return option->apply(s, args[++i]);
}

// Short options at args[i]: switches in a row (-nq), the last of them perhaps one that takes
// the rest of the argument (-t5) or else the next argument (-t 5) as its value.
std::u16string TakeShorts(const std::vector<std::u16string>& args, std::size_t& i, TState& s) {
  // i is advanced by the caller's loop afterwards, and here only when the next argument is used as
  // a value.
  const std::u16string& a = args[i];
  // A long option with one dash (-exclude) would read as -e with the value "xclude".
  if (a.size() > 2 && FindLong(a.substr(1)) != nullptr) {
    return u"unknown option " + a + Suggestion(a.substr(1));
  }
  for (std::size_t k = 1; k < a.size(); ++k) {
    const TOption* option = FindShort(a[k]);
    if (option == nullptr) {
      // For combined switches the whole argument is named too: "-nz" gives "unknown option -z in
      // -nz".
      return u"unknown option -" + std::u16string(1, a[k]) + (a.size() > 2 ? u" in " + a : u"");
    }
    if (!option->takesValue) {
      // Switches before the failing letter have already been applied; the first error ends the
      // argument.
      if (std::u16string error = option->apply(s, {}); !error.empty()) return error;
      continue;
    }
    // The rest of the argument is the value, even if it holds further letters: "-ti" gives "i" to
    // --timeout.
    if (k + 1 < a.size()) return option->apply(s, a.substr(k + 1));
    if (i + 1 >= args.size()) return u"option -" + std::u16string(1, a[k]) + u" needs a value";
    return option->apply(s, args[++i]);
  }
  return {};
}

// --exec CMD [ARGS...] or --exec=CMD [ARGS...]: the rest of the command line, as it is.
std::u16string TakeCommand(const std::vector<std::u16string>& args, std::size_t i, TCliOptions& o) {
  // Only "--exec=" is longer than six characters here, so the text after '=' is the command; an
  // empty one is caught below.
  if (args[i].size() > 6) o.Exec.push_back(args[i].substr(7));
  // Everything after --exec is taken as it is, including "--" and arguments that look like
  // options, which ends option parsing.
  o.Exec.insert(o.Exec.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (o.Exec.empty() || o.Exec[0].empty()) {
    return u"option --exec needs a command: --exec CMD [ARGS...], the last option";
  }
  return {};
}

// A lone "-" is not an option and so is read as a folder.
bool LooksLikeAnOption(const std::u16string& a) {
  return a.size() > 1 && a[0] == u'-';
}

// What cannot be seen from one option alone.
std::u16string CheckTogether(const TCliOptions& o, bool haveFolder) {
  // --help and --version stand without a folder; every other check below still applies.
  if (!haveFolder && !o.Help && !o.Version) return u"no folder given";
  // This check and the ones after it report only the first conflict found, in this order.
  if (o.Null && o.Json) {
    return u"--null cannot be used with --json: a JSON line never holds a line break of a "
           u"name (it is escaped as \\n), so the lines are safe to split as they are";
  }
  // A --debounce of 0 is still given and so still needs --actions or --exec.
  if (o.DebounceMs && !o.ActionsFile && o.Exec.empty()) {
    return u"--debounce needs --actions or --exec: it holds back what they start";
  }
  if (o.MaxActions && !o.ActionsFile) {
    return u"--max-actions needs --actions: it limits the action programs running at once";
  }
  // Any of the four spool and credential options without --publish is refused rather than ignored.
  if (!o.Publish &&
      (o.PublishCafile || o.PublishPasswordFile || o.PublishSpool || o.PublishSpoolMax)) {
    return u"the --publish-... options need --publish: they say how it publishes";
  }
  if (o.DateTimeFormat) {
    if (const std::u16string directive = StrftimeDirectiveIn(*o.DateTimeFormat);
        !directive.empty()) {
      return u"option --datetime-format: " + directive +
             u" is strftime's; the time is written in the program's format language, such as "
             u"\"yyyy-mm-dd hh:nn:ss\" (yyyy year, mm month, dd day, hh hour, nn minutes, ss "
             u"seconds, zzz milliseconds); text in quotes is kept as it is (\"'%'\")";
    }
  }
  return {};
}

}  // namespace

bool ParseEventKinds(const std::u16string& text, TWatchActions& kinds) {
  static const std::pair<const char16_t*, TWatchAction> kKinds[] = {{u"added", waAdded},
                                                                    {u"removed", waRemoved},
                                                                    {u"modified", waModified},
                                                                    {u"renamedold", waRenamedOld},
                                                                    {u"renamednew", waRenamedNew}};
  // The result is rebuilt from nothing; on failure it holds the kinds read before the unknown one.
  kinds = {};
  std::size_t start = 0;
  for (;;) {
    // Each piece between commas is lowered and trimmed of spaces and tabs: " Added , RENAMEDNEW"
    // gives both kinds.
    const std::size_t comma = text.find(u',', start);
    std::u16string name =
        Lowered(text.substr(start, comma == std::u16string::npos ? comma : comma - start));
    while (!name.empty() && IsBlank(name.back()))
      name.pop_back();
    // Removes leading blanks; min keeps erase in range when find_first_not_of finds none.
    name.erase(0, std::min(name.size(), name.find_first_not_of(u" \t")));
    const auto* known = std::find_if(std::begin(kKinds), std::end(kKinds),
                                     [&](const auto& kind) { return name == kind.first; });
    // An empty piece, as in "added,," or an empty value, matches no kind and fails the whole text.
    if (known == std::end(kKinds)) return false;
    kinds = kinds.With(known->second);
    if (comma == std::u16string::npos) return true;
    start = comma + 1;
  }
}

// Returns the first strftime-like directive outside quotes, such as "%Y" or "%-d", or an empty
// text when there is none.
std::u16string StrftimeDirectiveIn(const std::u16string& format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c == u'"' || c == u'\'') {
      // Quoted text is copied as it is, up to the closing quote or the end.
      i = std::min(format.find(c, i + 1), format.size());
      continue;
    }
    if (c != u'%') continue;
    std::size_t letter = i + 1;
    if (letter < format.size() &&
        std::u16string_view(u"-_0^#").find(format[letter]) != std::u16string_view::npos) {
      ++letter;
    }
    if (letter < format.size() && ((format[letter] >= u'a' && format[letter] <= u'z') ||
                                   (format[letter] >= u'A' && format[letter] <= u'Z'))) {
      // A '%' followed by anything but a letter, such as "%%" or "100%", is left alone.
      return format.substr(i, letter - i + 1);
    }
  }
  return {};
}

TCliParse ParseCliArguments(const std::vector<std::u16string>& args) {
  TCliParse r;
  TState state{r.options};
  bool haveFolder = false;
  bool optionsEnded = false;
  // The loop ends at the first error, so later arguments are not checked and only one message is
  // reported.
  for (std::size_t i = 0; i < args.size() && r.error.empty(); ++i) {
    const std::u16string& a = args[i];
    // After "--" every argument, also "--exec" or "-x", is taken as a folder.
    if (!optionsEnded && a == u"--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == u"--exec" || a.starts_with(u"--exec="))) {
      r.error = TakeCommand(args, i, r.options);
      // --exec has consumed all remaining arguments, so nothing is left for the loop.
      break;
    } else if (!optionsEnded && LooksLikeAnOption(a)) {
      // a has at least two characters here, so a[1] is in range; "--x" goes to TakeLong, "-x" to
      // TakeShorts.
      r.error = a[1] == u'-' ? TakeLong(args, i, state) : TakeShorts(args, i, state);
    } else if (haveFolder) {
      r.options.MoreFolders.push_back(a);
    } else {
      r.options.Folder = a;
      haveFolder = true;
    }
  }
  // The checks across options run only when each option on its own was valid.
  if (r.error.empty()) r.error = CheckTogether(r.options, haveFolder);
  return r;
}

}  // namespace fw
