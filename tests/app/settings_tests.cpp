// settings.ini: the file format, keeping what the program does not know, loading a broken file,
// where the settings folder is, and a file that stays whole when its writer is killed.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "app/settings.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

constexpr char kBom[] = "\xEF\xBB\xBF";

// Bytes of a file, a value stored, and the bytes written then.
struct RewriteCase {
  const char* name;
  std::string before;
  std::u16string section, key, value;
  std::string after;
};

class SettingsRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(SettingsRewrite, WritesTheWholeStoreAsItShould) {
  TempTree tree;
  const auto& c = GetParam();
  tree.Write("settings.ini", c.before);
  TSettingsFile store = TSettingsFile::Load(tree.Path("settings.ini").u16string());
  store.WriteString(c.section, c.key, c.value);
  EXPECT_EQ(tree.Read("settings.ini"), c.after);
  EXPECT_EQ(store.Text(), c.after);  // the file on disk is the store
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRewrite,
    testing::Values(
        RewriteCase{"first_value", "", u"Settings", u"Directory", u"C:\\",
                    std::string(kBom) + "[Settings]\r\nDirectory=C:\\\r\n\r\n"},
        RewriteCase{"replaced_in_place",
                    std::string(kBom) + "[Settings]\r\nA=1\r\nDirectory=old\r\nB=2\r\n\r\n",
                    u"Settings", u"Directory", u"new",
                    std::string(kBom) + "[Settings]\r\nA=1\r\nDirectory=new\r\nB=2\r\n\r\n"},
        // Names match without regard to case and keep the spelling they came with.
        RewriteCase{"names_ignore_case", "[settings]\r\ndirectory=old\r\n", u"SETTINGS",
                    u"DIRECTORY", u"new",
                    std::string(kBom) + "[settings]\r\ndirectory=new\r\n\r\n"},
        // Unknown sections, keys and comments survive, in their order; a new key goes to the
        // end of its section, a new section to the end of the file.
        RewriteCase{"unknown_kept",
                    "; made by hand\nTop=1\n[Other]\nKeep=yes\n\n[Settings]\nServiceHost=h:1\n"
                    "[Third]\nX=\n",
                    u"Settings", u"AutoStart", u"ON",
                    std::string(kBom) +
                        "; made by hand\r\nTop=1\r\n\r\n[Other]\r\nKeep=yes\r\n\r\n[Settings]\r\n"
                        "ServiceHost=h:1\r\nAutoStart=ON\r\n\r\n[Third]\r\nX=\r\n\r\n"},
        RewriteCase{
            "new_section_last", std::string(kBom) + "[Other]\r\nK=v\r\n\r\n", u"Settings",
            u"AutoStart", u"OFF",
            std::string(kBom) + "[Other]\r\nK=v\r\n\r\n[Settings]\r\nAutoStart=OFF\r\n\r\n"},
        // A section that appears twice is one section.
        RewriteCase{"repeated_section", "[Settings]\r\nA=1\r\n[Other]\r\n[SETTINGS]\r\nB=2\r\n",
                    u"Settings", u"B", u"3",
                    std::string(kBom) + "[Settings]\r\nA=1\r\nB=3\r\n\r\n[Other]\r\n\r\n"},
        // Values are kept exactly, blanks included.
        RewriteCase{"values_exact", "[Settings]\r\nDateTimeFormat= hh:nn \r\n", u"Settings",
                    u"Directory", u" /a b/ ",
                    std::string(kBom) +
                        "[Settings]\r\nDateTimeFormat= hh:nn \r\nDirectory= /a b/ \r\n\r\n"},
        // A line break would start a line of its own (a key of its own): the value ends there.
        RewriteCase{"line_break_ends_the_value", "", u"Settings", u"Directory",
                    u"/tmp/a\nAutoStart=ON",
                    std::string(kBom) + "[Settings]\r\nDirectory=/tmp/a\r\n\r\n"},
        // A name byte that is not UTF-8 travels as a lone surrogate; the file stays UTF-8.
        RewriteCase{"not_utf8_name", "", u"Settings", u"Directory",
                    std::u16string(u"/tmp/caf") + char16_t(0xDCE9) + u"/",
                    std::string(kBom) + "[Settings]\r\nDirectory=/tmp/caf\xEF\xBF\xBD/\r\n\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The folders beside the first one: what a file holds, what it reads as, and the file after the
// folders are stored.
struct MoreFoldersCase {
  const char* name;
  std::string before;
  std::vector<TWatchRoot> read, written;
  std::string after;  // the lines of [Settings]
};

class MoreFolders : public testing::TestWithParam<MoreFoldersCase> {};

TEST_P(MoreFolders, AreReadAndWrittenUnderNumberedKeys) {
  TempTree tree;
  const auto& c = GetParam();
  tree.Write("settings.ini", c.before);
  TSettingsFile store = TSettingsFile::Load(tree.Path("settings.ini").u16string());
  EXPECT_EQ(ReadMoreFolders(store), c.read);
  WriteMoreFolders(store, c.written);
  EXPECT_EQ(tree.Read("settings.ini"), std::string(kBom) + "[Settings]\r\n" + c.after + "\r\n");
  EXPECT_EQ(ReadMoreFolders(TSettingsFile::Load(store.FileName())), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MoreFolders,
    testing::Values(
        // A file of one folder reads as one folder and stays as it is.
        MoreFoldersCase{"one_folder",
                        "[Settings]\r\nDirectory=/a/\r\nSubdirectories=OFF\r\n",
                        {},
                        {},
                        "Directory=/a/\r\nSubdirectories=OFF\r\n"},
        MoreFoldersCase{"three_folders",
                        "[Settings]\r\nDirectory=/a/\r\n",
                        {},
                        {{u"/b/", true}, {u"/c/", false}},
                        "Directory=/a/\r\nDirectory2=/b/\r\nSubdirectories2=ON\r\n"
                        "Directory3=/c/\r\nSubdirectories3=OFF\r\n"},
        // Reading ends at the first missing number; writing fewer removes every numbered key
        // beyond them, the one after the gap too.
        MoreFoldersCase{"fewer_folders",
                        "[Settings]\r\nDirectory=/a/\r\nDirectory2=/b/\r\nSubdirectories2=OFF\r\n"
                        "directory3=/c/\r\nSUBDIRECTORIES3=on\r\nDirectory5=/e/\r\nX=1\r\n",
                        {{u"/b/", false}, {u"/c/", true}},
                        {{u"/x/", true}},
                        "Directory=/a/\r\nDirectory2=/x/\r\nSubdirectories2=ON\r\nX=1\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsFile, ReadsNamesWithoutRegardToCaseAndValuesExactly) {
  const auto store = TSettingsFile::Parse(
      "[sEtTiNgS]\r\n  minimizetosystemtray = on\r\nSubdirectories=OFF\r\nEmpty=\r\n");
  ASSERT_TRUE(store);
  EXPECT_EQ(store->ReadString(u"Settings", u"MinimizeToSystemTray", u"x"), u" on");
  EXPECT_EQ(store->ReadString(u"Settings", u"SUBDIRECTORIES", u"x"), u"OFF");
  EXPECT_EQ(store->ReadString(u"Settings", u"Empty", u"x"), u"");
  EXPECT_EQ(store->ReadString(u"Settings", u"Missing", u"x"), u"x");
  EXPECT_EQ(store->ReadString(u"Other", u"Subdirectories", u"x"), u"x");
  // The first of two equal keys counts.
  EXPECT_EQ(TSettingsFile::Parse("[S]\nK=1\nk=2\n")->ReadString(u"S", u"K", u""), u"1");
}

TEST(SettingsFile, AMissingFileIsAnEmptyStoreAndIsNotCreatedUntilAValueIsStored) {
  TempTree tree;
  const TSettingsFile store = TSettingsFile::Load(tree.Path("settings.ini").u16string());
  EXPECT_EQ(store.ReadString(u"Settings", u"Directory", u"default"), u"default");
  EXPECT_FALSE(tree.Exists("settings.ini"));
}

TEST(SettingsFile, AFileThatIsNotUtf8IsDeletedAndTheStoreStartsEmpty) {
  TempTree tree;
  tree.Write("settings.ini", "[Settings]\r\nDirectory=C:\\caf\xE9\r\nAutoStart=ON\r\n");
  EXPECT_FALSE(TSettingsFile::Parse(tree.Read("settings.ini")));
  const TSettingsFile store = TSettingsFile::Load(tree.Path("settings.ini").u16string());
  EXPECT_EQ(store.ReadString(u"Settings", u"AutoStart", u"OFF"), u"OFF");
  EXPECT_FALSE(tree.Exists("settings.ini"));
}

TEST(SettingsFile, AFileThatCannotBeWrittenThrowsAndTheStoreKeepsTheValue) {
  TempTree tree;
  tree.Write("file");
  // A folder that cannot exist: its parent is a file.
  TSettingsFile store(tree.Path("file").u16string() + PathDelimiter() + u"settings.ini");
  EXPECT_THROW(store.WriteString(u"Settings", u"Directory", u"x"), EInOutError);
  EXPECT_EQ(store.ReadString(u"Settings", u"Directory", u""), u"x");
}

// Where the settings live: the program's folder when it takes new files, else a folder of the
// user's, created when missing.
TEST(SettingsFolder, TheProgramFolderWhenWritableElseTheUsersFolder) {
  TempTree program, user;
  const std::u16string d(1, PathDelimiter());
  EXPECT_EQ(ChooseSettingsFolder(program.RootText(), user.RootText(), u"HALVERN", u"Foldwatch"),
            program.RootText(true));
  EXPECT_FALSE(program.Exists("chk.tmp"));
  EXPECT_FALSE(user.Exists("HALVERN"));
  // A leftover chk.tmp makes the program folder count as not writable.
  program.Write("chk.tmp");
  const std::u16string expected = user.RootText(true) + u"HALVERN" + d + u"Foldwatch" + d;
  EXPECT_EQ(ChooseSettingsFolder(program.RootText(), user.RootText(), u"HALVERN", u"Foldwatch"),
            expected);
  EXPECT_TRUE(DirectoryExists(expected));
  // Again, with the folders there already; and a program folder that does not exist.
  EXPECT_EQ(ChooseSettingsFolder(program.RootText(true) + u"missing", user.RootText(true),
                                 u"HALVERN", u"Foldwatch"),
            expected);
  // The user's configuration folder itself is created when missing.
  const std::u16string fresh = user.RootText(true) + u"config";
  EXPECT_EQ(ChooseSettingsFolder(program.RootText(true) + u"missing", fresh, u"C", u"P"),
            fresh + d + u"C" + d + u"P" + d);
}

// A process that rewrites settings.ini again and again is killed at random moments: the file
// is always one whole version, never half of one or empty.
TEST(SettingsFile, KillingAWriterNeverLeavesHalfAFile) {
  TempTree tree;
  const std::string head = std::string(kBom) + "[Other]\r\nKeep=yes\r\n\r\n[Settings]\r\nValue=";
  tree.Write("settings.ini", head + "0:\r\n\r\n");
  std::mt19937 random(20240511);
  // Fewer rounds under Wine, where each process start costs more.
  for (int round = 0; round < FW_SETTINGS_KILL_ROUNDS; ++round) {
    test::ChildProcess writer;
    ASSERT_TRUE(
        writer.Start(test::TestPath(FW_SETTINGS_WRITER), {tree.Path("settings.ini").u16string()}));
    ASSERT_TRUE(writer.WaitForStdout([](const std::string& out) { return !out.empty(); }))
        << writer.Stderr();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    writer.Kill();
    ASSERT_NE(writer.Wait(), -1);
    // One whole version: "<n>:<n characters>" as the writer writes it, then the file's end.
    const std::string file = tree.Read("settings.ini");
    ASSERT_EQ(file.rfind(head, 0), 0u) << "round " << round << ": " << file.substr(0, 80);
    const std::string rest = file.substr(head.size());
    const std::size_t colon = rest.find(':');
    ASSERT_NE(colon, std::string::npos) << rest.substr(0, 80);
    const std::size_t length = std::stoul(rest.substr(0, colon)) % 3001;
    ASSERT_EQ(rest.size(), colon + 1 + length + 4) << "round " << round;
    EXPECT_EQ(rest.substr(colon + 1 + length), "\r\n\r\n");
  }
}

}  // namespace
}  // namespace fw
