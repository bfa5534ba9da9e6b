// Linux: the user's configuration folder follows the XDG base-directory rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "app/settings.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/text.h"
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

}  // namespace
}  // namespace fw
