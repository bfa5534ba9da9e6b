// Linux: "Go to Folder Location" asks the desktop's file manager over D-Bus (a file manager of
// the test's own on a session bus of its own), and opens the folder with xdg-open (a recording
// stand-in) where none answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

using test::ScopedVariable;

bool WaitForFile(const TempTree& tree, const char* name) {
  for (int i = 0; i < 1000 && !tree.Exists(name); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return tree.Exists(name);
}

// xdg-open replaced by a script that writes down what it was given.
class ExploreLinux : public testing::Test {
 protected:
  ExploreLinux() {
    bin.Write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    std::filesystem::permissions(bin.Path("xdg-open"), std::filesystem::perms::owner_all);
  }
  TempTree bin, folder;
  ScopedVariable path{"PATH", bin.Root().string() + ":/usr/bin:/bin"};
};

TEST_F(ExploreLinux, WithoutAFileManagerTheFolderIsOpenedWithXdgOpen) {
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + bin.Root().string() + "/none");
  ShellExploreFolder(folder.RootText(), folder.RootText(true) + u"a b.txt");
  ASSERT_TRUE(WaitForFile(bin, "opened"));
  EXPECT_EQ(bin.Read("opened"), folder.Root().string() + "\n");
}

TEST_F(ExploreLinux, AFileManagerOnTheBusShowsTheItemOrTheFolder) {
  test::ChildProcess daemon;
  ASSERT_TRUE(
      daemon.Start(u"/usr/bin/dbus-daemon", {u"--session", u"--nofork", u"--print-address"}));
  ASSERT_TRUE(
      daemon.WaitForStdout([](const std::string& out) { return out.find('\n') != out.npos; }));
  const std::string address = daemon.Stdout().substr(0, daemon.Stdout().find('\n'));
  const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", address);
  test::ChildProcess manager;
  ASSERT_TRUE(manager.Start(u"/usr/bin/python3",
                            {Utf8ToUtf16(FW_FAKE_FILE_MANAGER), bin.RootText(true) + u"calls"}));
  ASSERT_TRUE(manager.WaitForStdout([](const std::string& out) { return out == "ready\n"; }))
      << manager.Stderr();

  folder.Write("a b%.txt");
  ShellExploreFolder(folder.RootText(), folder.RootText(true) + u"a b%.txt");
  ASSERT_TRUE(WaitForFile(bin, "calls"));
  const std::string uri = "file://" + folder.Root().string();
  EXPECT_EQ(bin.Read("calls"), "ShowItems " + uri + "/a%20b%25.txt\n");
  ShellExploreFolder(folder.RootText(true) + u"d\u00E9j\u00E0", u"");
  for (int i = 0; i < 500 && bin.Read("calls").find("ShowFolders") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(bin.Read("calls"),
            "ShowItems " + uri + "/a%20b%25.txt\nShowFolders " + uri + "/d%C3%A9j%C3%A0\n");
  EXPECT_FALSE(bin.Exists("opened"));  // the file manager answered: no xdg-open
  manager.Kill();
  daemon.Kill();
}

}  // namespace
}  // namespace fw
