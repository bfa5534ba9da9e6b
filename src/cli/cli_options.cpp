#include "cli/cli_options.h"

namespace fw {

const char kCliUsage[] =
    "Usage: foldwatch-cli FOLDER [options]\n"
    "Watches FOLDER (and its subfolders) and lists each change: time, event, full path.\n"
    "\n"
    "  --include PATTERNS       names to list, ';' between masks (default \"*\")\n"
    "  --exclude PATTERNS       names not to list (default \"*.zip;*.rar\")\n"
    "  --no-subdirs             watch FOLDER itself only\n"
    "  --log FILE               append every listed change to FILE (CSV; created with a header)\n"
    "  --datetime-format FMT    format of the time (default \"yyyy-mm-dd hh:nn:ss\")\n"
    "  --actions FILE           start the actions of FILE (an actions.csv) for listed changes\n"
    "  --json                   one JSON object per line instead of tab-separated fields\n"
    "  --help                   show this text\n"
    "  --version                show the version\n"
    "\n"
    "Events: Added, Removed, Modified, RenamedOld, RenamedNew. Ctrl+C stops watching.\n";

TCliParse ParseCliArguments(const std::vector<std::u16string>& args) {
  TCliParse r;
  auto& o = r.options;
  bool haveFolder = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    auto value = [&](std::u16string& into) {
      if (i + 1 >= args.size()) {
        r.error = u"option " + a + u" needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::u16string v;
    if (a == u"--help" || a == u"-h") {
      o.Help = true;
    } else if (a == u"--version") {
      o.Version = true;
    } else if (a == u"--include") {
      if (!value(o.Include)) return r;
    } else if (a == u"--exclude") {
      if (!value(o.Exclude)) return r;
    } else if (a == u"--no-subdirs") {
      o.Subdirectories = false;
    } else if (a == u"--log") {
      if (!value(v)) return r;
      o.LogFile = v;
    } else if (a == u"--datetime-format") {
      if (!value(v)) return r;
      o.DateTimeFormat = v;
    } else if (a == u"--actions") {
      if (!value(v)) return r;
      o.ActionsFile = v;
    } else if (a == u"--json") {
      o.Json = true;
    } else if (a.size() > 1 && a[0] == u'-' && a != u"-") {
      r.error = u"unknown option " + a;
      return r;
    } else if (!haveFolder) {
      o.Folder = a;
      haveFolder = true;
    } else {
      r.error = u"only one folder can be watched; unexpected " + a;
      return r;
    }
  }
  if (!haveFolder && !o.Help && !o.Version) r.error = u"no folder given";
  return r;
}

}  // namespace fw
