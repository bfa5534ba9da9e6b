// The headless program's command line: any arguments. A command line that reads well gives
// options that, written out again (in long or short forms), read the same.
#include <algorithm>

#include "cli/cli_options.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

// Compares the options field by field; a field left out here goes unchecked by the round trip in
// FuzzCommandLine.
bool Same(const TCliOptions& a, const TCliOptions& b) {
  return a.Folder == b.Folder && a.Include == b.Include && a.Exclude == b.Exclude &&
         a.Subdirectories == b.Subdirectories && a.LogFile == b.LogFile &&
         a.DateTimeFormat == b.DateTimeFormat && a.ActionsFile == b.ActionsFile &&
         a.Json == b.Json && a.Quiet == b.Quiet && a.SinceLastRun == b.SinceLastRun &&
         a.Events == b.Events && a.Once == b.Once && a.TimeoutMs == b.TimeoutMs &&
         a.Time == b.Time && a.Null == b.Null && a.Help == b.Help && a.Version == b.Version &&
         a.DebounceMs == b.DebounceMs && a.MaxActions == b.MaxActions && a.Exec == b.Exec;
}

// Milliseconds as seconds with three decimals: 1500 -> "1.500".
std::u16string Seconds(long long ms) {
  // The fraction is padded to three digits by adding 1000 and dropping the leading digit: 42 ms
  // gives "0." and "1042" becomes "042", so the result is "0.042".
  std::string text = std::to_string(ms / 1000) + ".";
  const std::string fraction = std::to_string(1000 + ms % 1000);
  return Utf8ToUtf16(text + fraction.substr(1));
}

// --debounce and --max-actions, then the folder: after "--", since it may start with "-", or,
// with --exec, before it (a folder read before --exec never starts with "-"); --exec and its
// command last.
void AppendHeldAndFolder(const TCliOptions& o, bool withFolder, std::vector<std::u16string>& args) {
  // Both values are written as whole numbers after "=", in the same units they were read in.
  if (o.DebounceMs) args.push_back(u"--debounce=" + Utf8ToUtf16(std::to_string(*o.DebounceMs)));
  if (o.MaxActions) args.push_back(u"--max-actions=" + Utf8ToUtf16(std::to_string(*o.MaxActions)));
  if (o.Exec.empty()) {
    if (withFolder) args.insert(args.end(), {u"--", o.Folder});
    return;
  }
  if (withFolder) args.push_back(o.Folder);
  args.emplace_back(u"--exec");
  // Each word of the command becomes its own argument after --exec, in order.
  args.insert(args.end(), o.Exec.begin(), o.Exec.end());
}

// The options written out again, long and short forms taking turns.
std::vector<std::u16string> WrittenOut(const TCliOptions& o, bool withFolder, bool shortForms) {
  std::vector<std::u16string> args;
  // A short form takes its value as the next argument; a long form, or any option with no short
  // form, is one "--name=value" argument.
  auto value = [&](const char16_t* longForm, const char16_t* shortForm, const std::u16string& v) {
    if (shortForm != nullptr && shortForms) {
      args.insert(args.end(), {shortForm, v});
    } else {
      args.push_back(std::u16string(longForm) + u"=" + v);
    }
  };
  value(u"--include", u"-i", o.Include);
  value(u"--exclude", u"-x", o.Exclude);
  // Only the off state is written, so reading a line without it must leave subdirectories on for
  // Same to hold.
  if (!o.Subdirectories) args.emplace_back(shortForms ? u"-n" : u"--no-subdirs");
  if (o.LogFile) value(u"--log", nullptr, *o.LogFile);
  if (o.DateTimeFormat) value(u"--datetime-format", nullptr, *o.DateTimeFormat);
  if (o.ActionsFile) value(u"--actions", nullptr, *o.ActionsFile);
  if (o.Json) args.emplace_back(shortForms ? u"-j" : u"--json");
  if (o.Quiet) args.emplace_back(shortForms ? u"-q" : u"--quiet");
  if (o.SinceLastRun) args.emplace_back(u"--since-last-run");
  const char16_t* kinds[] = {u"Added", u"Removed", u"Modified", u"RenamedOld", u"RenamedNew"};
  for (int ordinal = 0; ordinal < 5; ++ordinal) {
    // The ordinal indexes kinds, so the names must stay in the order of the event ordinals 0 to 4.
    if (o.Events.HasOrdinal(ordinal)) value(u"--event", u"-e", kinds[ordinal]);
  }
  if (o.Once) args.emplace_back(shortForms ? u"-1" : u"--once");
  if (o.TimeoutMs) value(u"--timeout", u"-t", Seconds(*o.TimeoutMs));
  const char16_t* forms[] = {u"local", u"iso", u"epoch"};
  // The time form is always written, indexed by the enum's value, so its three forms must keep
  // this order.
  value(u"--time", nullptr, forms[static_cast<int>(o.Time)]);
  if (o.Null) args.emplace_back(shortForms ? u"-0" : u"--null");
  if (o.Help) args.emplace_back(u"--help");
  if (o.Version) args.emplace_back(u"--version");
  AppendHeldAndFolder(o, withFolder, args);
  return args;
}

}  // namespace

int FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u16string> args;
  // Arguments are split at NUL bytes, at most 64 of them, and the last one takes the rest of the
  // input.
  for (const auto& part : SplitInput(data, size, 64, '\0'))
    args.push_back(Utf8ToUtf16(part));
  const TCliParse parsed = ParseCliArguments(args);
  // Only command lines that parse without error are checked further.
  if (!parsed.error.empty()) return 0;
  const TCliOptions& o = parsed.options;
  // An empty folder is accepted only with --help or --version, or when an empty argument could
  // have supplied it.
  FW_FUZZ_CHECK(!o.Folder.empty() || o.Help || o.Version ||
                std::find(args.begin(), args.end(), std::u16string()) != args.end());
  // The folder is left out only when it is empty and help or version was asked for.
  const bool withFolder = !o.Folder.empty() || !(o.Help || o.Version);
  for (const bool shortForms : {false, true}) {
    const TCliParse again = ParseCliArguments(WrittenOut(o, withFolder, shortForms));
    FW_FUZZ_CHECK(again.error.empty());
    FW_FUZZ_CHECK(Same(again.options, o));
  }
  return 0;
}

}  // namespace fw::fuzz
