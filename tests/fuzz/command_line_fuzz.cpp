// The headless program's command line: any arguments. A command line that reads well gives
// options that, written out again, read the same.
#include <algorithm>

#include "cli/cli_options.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

bool Same(const TCliOptions& a, const TCliOptions& b) {
  return a.Folder == b.Folder && a.Include == b.Include && a.Exclude == b.Exclude &&
         a.Subdirectories == b.Subdirectories && a.LogFile == b.LogFile &&
         a.DateTimeFormat == b.DateTimeFormat && a.ActionsFile == b.ActionsFile &&
         a.Json == b.Json && a.Help == b.Help && a.Version == b.Version;
}

std::vector<std::u16string> WrittenOut(const TCliOptions& o, bool withFolder) {
  std::vector<std::u16string> args;
  if (withFolder) args.push_back(o.Folder);
  args.insert(args.end(), {u"--include", o.Include, u"--exclude", o.Exclude});
  if (!o.Subdirectories) args.emplace_back(u"--no-subdirs");
  if (o.LogFile) args.insert(args.end(), {u"--log", *o.LogFile});
  if (o.DateTimeFormat) args.insert(args.end(), {u"--datetime-format", *o.DateTimeFormat});
  if (o.ActionsFile) args.insert(args.end(), {u"--actions", *o.ActionsFile});
  if (o.Json) args.emplace_back(u"--json");
  if (o.Help) args.emplace_back(u"--help");
  if (o.Version) args.emplace_back(u"--version");
  return args;
}

}  // namespace

int FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u16string> args;
  for (const auto& part : SplitInput(data, size, 64, '\0'))
    args.push_back(Utf8ToUtf16(part));
  const TCliParse parsed = ParseCliArguments(args);
  if (!parsed.error.empty()) return 0;
  const TCliOptions& o = parsed.options;
  FW_FUZZ_CHECK(!o.Folder.empty() || o.Help || o.Version ||
                std::find(args.begin(), args.end(), std::u16string()) != args.end());
  const bool withFolder = !o.Folder.empty() || !(o.Help || o.Version);
  const TCliParse again = ParseCliArguments(WrittenOut(o, withFolder));
  FW_FUZZ_CHECK(again.error.empty());
  FW_FUZZ_CHECK(Same(again.options, o));
  return 0;
}

}  // namespace fw::fuzz
