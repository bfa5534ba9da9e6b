#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/actions.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::Bytes;
using test::TempTree;

struct ParseCase {
  const char* name;
  std::string bytes;
  std::vector<TAction> actions;
};

class ActionsFile : public testing::TestWithParam<ParseCase> {};

TEST_P(ActionsFile, ReadsTheLinesItShould) {
  EXPECT_EQ(ParseActions(GetParam().bytes), GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActionsFile,
    testing::Values(
        ParseCase{"bom_crlf",
                  "\xEF\xBB\xBF"
                  "Added|C:\\a.exe\r\nModified|C:\\b.exe\r\n",
                  {{u"Added", u"C:\\a.exe"}, {u"Modified", u"C:\\b.exe"}}},
        ParseCase{"no_bom_lf_and_cr",
                  "Added|x\nRemoved|y\rModified|z",
                  {{u"Added", u"x"}, {u"Removed", u"y"}, {u"Modified", u"z"}}},
        ParseCase{"skipped_lines",
                  "\r\nno bar\r\nAdded|\r\n|lonely\r\nAdded|ok\r\n",
                  {{u"", u"lonely"}, {u"Added", u"ok"}}},
        // An empty file part: never an action, wherever the other parts are.
        ParseCase{"empty_file_part", "Added||x\r\nAdded|ok\r\n", {{u"Added", u"ok"}}},
        // A further "|" cannot belong to a path that was saved (none is): never the path up to
        // it, which would start another program.
        ParseCase{"extra_parts_not_loaded", "Added|a.exe|more|parts\r\nAdded|b|\r\n", {}},
        ParseCase{"unchecked_event", "added|a.exe\r\n", {{u"added", u"a.exe"}}},
        ParseCase{"utf8_accents",
                  "Added|C:\\caf\xC3\xA9\\r\xC3\xA9sum\xC3\xA9.exe\r\n",
                  {{u"Added", u"C:\\caf\u00E9\\r\u00E9sum\u00E9.exe"}}},
        // Saved by a text editor in the ANSI code page (Windows-1252 here).
        ParseCase{"ansi_fallback",
                  "Added|C:\\caf\xE9\\\x80.exe\r\n",
                  {{u"Added", u"C:\\caf\u00E9\\\u20AC.exe"}}},
        ParseCase{"utf16le",
                  Bytes("\xFF\xFE"
                        "A\0d\0d\0e\0d\0|\0x\0\xE9\0\r\0\n\0"),
                  {{u"Added", u"x\u00E9"}}},
        ParseCase{"utf16be", Bytes("\xFE\xFF\0A\0d\0d\0e\0d\0|\0x\0\r\0\n"), {{u"Added", u"x"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// A line with "|" and nothing after it is said with its line number; lines without "|" are
// skipped without a word.
TEST(ActionsFile, AnEmptyFilePartIsAProblemWithItsLineNumber) {
  const TActionsFile file =
      ParseActionsFile("Added|a\r\nAdded||x\r\n\r\nno bar\r\nRemoved|\r\n|\r\nModified|b\r\n");
  EXPECT_EQ(file.Actions, (std::vector<TAction>{{u"Added", u"a"}, {u"Modified", u"b"}}));
  ASSERT_EQ(file.Problems.size(), 3u);
  EXPECT_EQ(file.Problems[0].Line, 2u);
  EXPECT_EQ(file.Problems[0].Text, u"line 2: no file after \"|\"; the line is not loaded");
  EXPECT_EQ(file.Problems[1].Line, 5u);
  EXPECT_EQ(file.Problems[2].Line, 6u);
}

// A file part holding a further "|" is said with its line number too: the path was not written
// by this program (which refuses such paths) and cannot be read back as it was meant.
TEST(ActionsFile, AFurtherBarInTheFilePartIsAProblemWithItsLineNumber) {
  const TActionsFile file =
      ParseActionsFile("Added|/bin/a|b\r\nAdded|ok\r\nRemoved|/x|\r\nModified|||\r\n");
  EXPECT_EQ(file.Actions, (std::vector<TAction>{{u"Added", u"ok"}}));
  ASSERT_EQ(file.Problems.size(), 3u);
  EXPECT_EQ(file.Problems[0].Line, 1u);
  EXPECT_EQ(file.Problems[0].Text,
            u"line 1: a further \"|\" after the file's path, which cannot hold one; the line is "
            u"not loaded");
  EXPECT_EQ(file.Problems[1].Line, 3u);
  EXPECT_EQ(file.Problems[2].Text, u"line 4: no file after \"|\"; the line is not loaded");
}

// actions.csv has no escape: a file whose path holds "|", CR or LF cannot be kept in it.
TEST(ActionsFile, APathWithABarOrALineBreakCannotBeAnActionsFile) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/usr/bin/scan", u""},
      {u"C:\\tools\\caf\u00E9 (1).exe", u""},
      {u"/opt/a|b", u"\"|\""},
      {u"/opt/a\nb", u"a line break (LF)"},
      {u"/opt/a\rb", u"a line break (CR)"},
  };
  for (const auto& [path, what] : cases) {
    const std::u16string refusal = ActionFileRefusal(path);
    if (what.empty()) {
      EXPECT_EQ(refusal, u"") << Utf16ToUtf8(path);
    } else {
      EXPECT_EQ(refusal, u"its path holds " + what + u", which the actions file cannot keep")
          << Utf16ToUtf8(path);
    }
  }
}

TEST(ActionsStore, SaveWritesBomAndCrLfAndLoadReadsItBack) {
  TempTree tree;
  const std::u16string path = tree.RootText(true) + u"actions.csv";
  const std::u16string tool = tree.RootText(true) + u"t\u00E9l.sh";
  const std::vector<TAction> actions = {{u"Added", tool},
                                        {u"Modified", tree.RootText(true) + u"b"}};
  SaveActions(path, actions);
  EXPECT_EQ(tree.Read("actions.csv"),
            "\xEF\xBB\xBF"
            "Added|" +
                Utf16ToUtf8(tool) + "\r\nModified|" + Utf16ToUtf8(tree.RootText(true)) + "b\r\n");
  EXPECT_EQ(LoadActions(path).Actions, actions);
  // Rewritten whole, with nothing left beside it.
  SaveActions(path, {{u"Removed", tool}});
  EXPECT_EQ(LoadActions(path).Actions, (std::vector<TAction>{{u"Removed", tool}}));
  EXPECT_EQ(ListFiles(tree.RootText()).size(), 1u);
  // No action, no file.
  SaveActions(path, {});
  EXPECT_FALSE(tree.Exists("actions.csv"));
  EXPECT_TRUE(LoadActions(path).Actions.empty());
}

// An action's file is resolved once, when loaded: a relative name belongs to the folder of
// actions.csv, whatever the current folder and PATH hold.
TEST(ActionsStore, ARelativeFileIsTakenFromTheFolderOfTheActionsFile) {
  TempTree tree;
  tree.MakeDir("conf");
  const std::u16string d(1, PathDelimiter());
  const std::u16string conf = tree.RootText(true) + u"conf";
  const std::u16string absolute = tree.RootText(true) + u"abs.exe";
  tree.Write("conf/actions.csv", "Added|fwprobe-act\r\nRemoved|tools" + Utf16ToUtf8(d) + ".." +
                                     Utf16ToUtf8(d) + "up.exe\r\nModified|" +
                                     Utf16ToUtf8(absolute) + "\r\n");
  const TActionsFile file = LoadActions(conf + d + u"actions.csv");
  EXPECT_EQ(file.Actions, (std::vector<TAction>{{u"Added", conf + d + u"fwprobe-act"},
                                                {u"Removed", conf + d + u"up.exe"},
                                                {u"Modified", absolute}}));
  EXPECT_TRUE(file.Problems.empty());
}

// actions.csv is a small regular file: a folder, or a file beyond the cap, is an error at once.
TEST(ActionsStore, AFolderOrAFileTooLargeIsRefused) {
  TempTree tree;
  tree.MakeDir("folder.csv");
  tree.Write("large.csv", std::string(kMaxActionsFileBytes + 1, 'x'));
  tree.Write("largest.csv", "Added|" + std::string(kMaxActionsFileBytes - 6, 'x'));
  const std::pair<const char*, const char16_t*> refused[] = {{"folder.csv", u"Is a folder: "},
                                                             {"large.csv", u"Larger than "}};
  for (const auto& [name, text] : refused) {
    try {
      LoadActions(tree.RootText(true) + Utf8ToUtf16(name));
      ADD_FAILURE() << name << ": no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message().rfind(text, 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(LoadActions(tree.RootText(true) + u"largest.csv").Actions.size(), 1u);
}

// The action program is a real program: a copy of the test probe, which writes down how it was
// started.
class ActionsRun : public testing::Test {
 protected:
  std::u16string Probe(const std::string& name) {
    const std::filesystem::path from(test::TestPath(FW_ACTION_PROBE));
    const auto to = tree.Path(name + from.extension().string());
    std::filesystem::copy_file(from, to);
    return to.u16string();
  }
  TempTree tree;
};

TEST_F(ActionsRun, EveryMatchingActionStartsWithThePathAsItsOneArgument) {
  const std::u16string a = Probe("first"), b = Probe("other"), c = Probe("second");
  const std::vector<TAction> actions = {{u"Modified", a}, {u"Added", b}, {u"Modified", c}};
  const std::u16string changed = tree.RootText(true) + u"my file; $(touch pwned) & echo \u00E9.txt";
  ExecuteActions(actions, u"Modified", changed);
  const std::string expected = "1\n" + Utf16ToUtf8(changed) + "\n";
  EXPECT_EQ(tree.ReadWhenItHolds("first.out", expected), expected);
  EXPECT_EQ(tree.ReadWhenItHolds("second.out", expected), expected);
  EXPECT_FALSE(tree.Exists("other.out"));
  EXPECT_FALSE(tree.Exists("pwned"));
  // Exact case only: nothing more is written, however long one waits.
  ExecuteActions(actions, u"modified", changed);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(tree.Read("first.out"), expected);
}

}  // namespace
}  // namespace fw
