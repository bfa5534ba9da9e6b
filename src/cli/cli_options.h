// foldwatch-cli's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fw {

struct TCliOptions {
  std::u16string Folder;
  std::u16string Include = u"*";
  std::u16string Exclude = u"*.zip;*.rar";
  bool Subdirectories = true;
  std::optional<std::u16string> LogFile;
  std::optional<std::u16string> DateTimeFormat;
  std::optional<std::u16string> ActionsFile;
  bool Json = false;
  bool Quiet = false;         // no "Watching N folders" line on standard error
  bool SinceLastRun = false;  // list what changed since the last run; keep this run's snapshot
  bool Help = false;
  bool Version = false;
};

struct TCliParse {
  TCliOptions options;
  std::u16string error;  // empty when the command line is good
};

TCliParse ParseCliArguments(const std::vector<std::u16string>& args);

extern const char kCliUsage[];

}  // namespace fw
