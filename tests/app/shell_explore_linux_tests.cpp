// Linux: "Go to Folder Location" without a file manager on the bus opens the folder with
// xdg-open (a recording stand-in). The window's own request over D-Bus is tested with it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/shell.h"
#include "platform/text.h"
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

TEST_F(ExploreLinux, TheFolderIsOpenedWithXdgOpen) {
  ShellExploreFolder(folder.RootText(), folder.RootText(true) + u"a b.txt");
  ASSERT_TRUE(WaitForFile(bin, "opened"));
  EXPECT_EQ(bin.Read("opened"), folder.Root().string() + "\n");
}

}  // namespace
}  // namespace fw
