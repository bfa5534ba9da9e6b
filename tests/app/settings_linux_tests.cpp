// Linux: the user's configuration folder follows the XDG base-directory rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "app/settings.h"
#include "app/settings_file.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/text.h"
#include "support/fifo_linux.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::ScopedVariable;

struct ConfigCase {
  const char* name;
  std::optional<std::string> xdg;
  std::string expected;
};

class UserConfigFolderLinux : public testing::TestWithParam<ConfigCase> {};

TEST_P(UserConfigFolderLinux, FollowsTheXdgRules) {
  const ScopedVariable home("HOME", "/home/someone");
  const ScopedVariable xdg("XDG_CONFIG_HOME", GetParam().xdg);
  EXPECT_EQ(UserConfigFolder(), Utf8ToUtf16(GetParam().expected));
  EXPECT_EQ(DefaultSessionStartLocation(), Utf8ToUtf16(GetParam().expected + "/autostart"));
}

INSTANTIATE_TEST_SUITE_P(Table, UserConfigFolderLinux,
                         testing::Values(ConfigCase{"set", "/srv/conf", "/srv/conf"},
                                         ConfigCase{"unset", std::nullopt, "/home/someone/.config"},
                                         ConfigCase{"empty", "", "/home/someone/.config"},
                                         // Only an absolute path counts.
                                         ConfigCase{"relative", "conf", "/home/someone/.config"}),
                         [](const auto& p) { return std::string(p.param.name); });

// An installed program (<prefix>/bin/foldwatch with <prefix>/share/foldwatch) keeps its settings
// with the user even where it could write beside itself (root).
TEST(SettingsFolderLinux, AnInstalledProgramKeepsItsSettingsWithTheUser) {
  test::TempTree prefix, user;
  prefix.MakeDir("bin");
  prefix.MakeDir("share/foldwatch/Languages");
  EXPECT_EQ(ChooseSettingsFolder(prefix.RootText(true) + u"bin", user.RootText(), u"HALVERN",
                                 u"Foldwatch"),
            user.RootText(true) + u"HALVERN/Foldwatch/");
  // With its Languages beside it, the same folder is a portable program's.
  prefix.MakeDir("bin/Languages");
  EXPECT_EQ(ChooseSettingsFolder(prefix.RootText(true) + u"bin", user.RootText(), u"HALVERN",
                                 u"Foldwatch"),
            prefix.RootText(true) + u"bin/");
}

// Files the program reads by itself at start are read without waiting: a FIFO in the place of
// settings.ini is a file that cannot be loaded (removed, every setting its default), and an
// autostart entry that is one is an entry the desktop cannot start.
TEST(StartFilesLinux, AFifoInTheirPlaceIsNotWaitedFor) {
  test::TempTree tree;
  const std::string settings = tree.Path("settings.ini").string();
  ASSERT_TRUE(test::MakeFifo(settings));
  std::optional<TSettingsFile> store;
  EXPECT_TRUE(test::EndsWithoutAWriter(
      settings, [&] { store = TSettingsFile::Load(Utf8ToUtf16(settings)); }));
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store->Value(u"Settings", u"Directory"), std::nullopt);
  EXPECT_FALSE(tree.Exists("settings.ini"));

  const TSessionStart start(tree.RootText(true) + u"autostart", u"HALVERN - Foldwatch");
  tree.MakeDir("autostart");
  const std::string entry = Utf16ToUtf8(start.Where());
  ASSERT_TRUE(test::MakeFifo(entry));
  std::u16string exec = u"unset";
  EXPECT_TRUE(test::EndsWithoutAWriter(entry, [&] { exec = start.Read(); }));
  EXPECT_EQ(exec, u"");
}

}  // namespace
}  // namespace fw
