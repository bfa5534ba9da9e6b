#include "cli/cli_options.h"

namespace fw {

const char kCliUsage[] =
    "Usage: foldwatch-cli FOLDER [options]\n"
    "Watches FOLDER (and its subfolders) and lists each change: time, event, full path.\n"
    "Once every folder is watched, says so on standard error (\"Watching N folders\").\n"
    "\n"
    "  --include PATTERNS       names to list, ';' between masks (default \"*\")\n"
    "  --exclude PATTERNS       names not to list (default \"*.zip;*.rar\")\n"
    "  --no-subdirs             watch FOLDER itself only\n"
    "  --log FILE               append every listed change to FILE (CSV; created with a header)\n"
    "  --datetime-format FMT    format of the time (default \"yyyy-mm-dd hh:nn:ss\")\n"
    "  --actions FILE           start the actions of FILE (an actions.csv) for listed changes\n"
    "  --json                   one JSON object per line instead of tab-separated fields\n"
    "  --quiet                  do not say when every folder is watched\n"
    "  --since-last-run         first list what changed since the last run with this option\n"
    "                           (a fourth field \"inferred\"), kept in the user's cache folder\n"
    "  --help                   show this text\n"
    "  --version                show the version\n"
    "\n"
    "Events: Added, Removed, Modified, RenamedOld, RenamedNew. Changes found by rescanning,\n"
    "after the system lost notifications (error 1022) or since the last run, carry a fourth\n"
    "field \"inferred\" (JSON: \"inferred\": true). Ctrl+C stops watching.\n";

namespace {

// An option that takes a value, and where the value goes.
struct TValueOption {
  const char16_t* name;
  void (*store)(TCliOptions&, const std::u16string&);
};

const TValueOption kValueOptions[] = {
    {u"--include", [](TCliOptions& o, const std::u16string& v) { o.Include = v; }},
    {u"--exclude", [](TCliOptions& o, const std::u16string& v) { o.Exclude = v; }},
    {u"--log", [](TCliOptions& o, const std::u16string& v) { o.LogFile = v; }},
    {u"--datetime-format", [](TCliOptions& o, const std::u16string& v) { o.DateTimeFormat = v; }},
    {u"--actions", [](TCliOptions& o, const std::u16string& v) { o.ActionsFile = v; }},
};

// A switch: sets its flag. False for anything else.
bool TakeSwitch(const std::u16string& a, TCliOptions& o) {
  if (a == u"--help" || a == u"-h") {
    o.Help = true;
  } else if (a == u"--version") {
    o.Version = true;
  } else if (a == u"--no-subdirs") {
    o.Subdirectories = false;
  } else if (a == u"--json") {
    o.Json = true;
  } else if (a == u"--quiet") {
    o.Quiet = true;
  } else if (a == u"--since-last-run") {
    o.SinceLastRun = true;
  } else {
    return false;
  }
  return true;
}

const TValueOption* FindValueOption(const std::u16string& a) {
  for (const auto& option : kValueOptions) {
    if (a == option.name) return &option;
  }
  return nullptr;
}

bool LooksLikeAnOption(const std::u16string& a) {
  return a.size() > 1 && a[0] == u'-';
}

}  // namespace

TCliParse ParseCliArguments(const std::vector<std::u16string>& args) {
  TCliParse r;
  TCliOptions& o = r.options;
  bool haveFolder = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    if (TakeSwitch(a, o)) continue;
    if (const TValueOption* option = FindValueOption(a)) {
      if (i + 1 >= args.size()) {
        r.error = u"option " + a + u" needs a value";
        return r;
      }
      option->store(o, args[++i]);
    } else if (LooksLikeAnOption(a)) {
      r.error = u"unknown option " + a;
      return r;
    } else if (haveFolder) {
      r.error = u"only one folder can be watched; unexpected " + a;
      return r;
    } else {
      o.Folder = a;
      haveFolder = true;
    }
  }
  if (!haveFolder && !o.Help && !o.Version) r.error = u"no folder given";
  return r;
}

}  // namespace fw
