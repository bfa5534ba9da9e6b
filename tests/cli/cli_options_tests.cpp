// The headless program's command line, read without starting it.
#include <gtest/gtest.h>

#include "cli/cli_options.h"
#include "platform/text.h"

namespace fw {
namespace {

// What a command line gives, in a form that one comparison checks whole.
std::string Summary(const TCliParse& p) {
  if (!p.error.empty()) return "error: " + Utf16ToUtf8(p.error);
  const TCliOptions& o = p.options;
  std::string s = "folder=" + Utf16ToUtf8(o.Folder) + " include=" + Utf16ToUtf8(o.Include) +
                  " exclude=" + Utf16ToUtf8(o.Exclude);
  if (!o.Subdirectories) s += " no-subdirs";
  if (o.LogFile) s += " log=" + Utf16ToUtf8(*o.LogFile);
  if (o.DateTimeFormat) s += " format=" + Utf16ToUtf8(*o.DateTimeFormat);
  if (o.ActionsFile) s += " actions=" + Utf16ToUtf8(*o.ActionsFile);
  if (o.Json) s += " json";
  if (o.Quiet) s += " quiet";
  if (o.Help) s += " help";
  if (o.Version) s += " version";
  return s;
}

struct ArgsCase {
  const char* name;
  std::vector<std::u16string> args;
  std::string expected;
};

class CommandLine : public testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, ReadsAsExpected) {
  EXPECT_EQ(Summary(ParseCliArguments(GetParam().args)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        ArgsCase{"defaults", {u"/data"}, "folder=/data include=* exclude=*.zip;*.rar"},
        ArgsCase{
            "every_option",
            {u"--include", u"*.txt", u"--exclude", u"", u"--no-subdirs", u"--log", u"l.csv",
             u"--datetime-format", u"hh:nn", u"--actions", u"a.csv", u"--json", u"--quiet", u"/d"},
            "folder=/d include=*.txt exclude= no-subdirs log=l.csv format=hh:nn "
            "actions=a.csv json quiet"},
        ArgsCase{"folder_anywhere",
                 {u"--json", u"/d", u"--no-subdirs"},
                 "folder=/d include=* exclude=*.zip;*.rar no-subdirs json"},
        ArgsCase{"a_value_that_looks_like_an_option",
                 {u"--include", u"--json", u"/d"},
                 "folder=/d include=--json exclude=*.zip;*.rar"},
        ArgsCase{"a_lone_dash_is_a_folder", {u"-"}, "folder=- include=* exclude=*.zip;*.rar"},
        ArgsCase{"help_needs_no_folder", {u"-h"}, "folder= include=* exclude=*.zip;*.rar help"},
        ArgsCase{"version_needs_no_folder",
                 {u"--version"},
                 "folder= include=* exclude=*.zip;*.rar version"},
        ArgsCase{"no_folder", {u"--json"}, "error: no folder given"},
        ArgsCase{"nothing", {}, "error: no folder given"},
        ArgsCase{
            "two_folders", {u"/a", u"/b"}, "error: only one folder can be watched; unexpected /b"},
        ArgsCase{"unknown_option", {u"/a", u"--recursive"}, "error: unknown option --recursive"},
        ArgsCase{"value_missing", {u"/a", u"--log"}, "error: option --log needs a value"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fw
