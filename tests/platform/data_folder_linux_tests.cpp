// Where the program finds its data: beside the program file (build folders), or in the
// package's share folder (/usr/bin/foldwatch, /usr/share/foldwatch/Languages).
#include <gtest/gtest.h>

#include <vector>

#include "platform/files.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

TEST(ProgramDataFolder, BesideTheProgramThenThePackagesShareFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> dirs;
    const char* expected;  // relative to the tree, "" for the program's folder
  };
  const Case cases[] = {
      {"Languages beside the program", {"bin/Languages", "share/foldwatch/Languages"}, "bin/"},
      {"installed", {"bin", "share/foldwatch/Languages"}, "share/foldwatch/"},
      {"installed without Languages yet", {"bin", "share/foldwatch"}, "share/foldwatch/"},
      {"neither", {"bin", "share/other"}, "bin/"},
  };
  for (const Case& c : cases) {
    TempTree tree;
    for (const char* dir : c.dirs)
      tree.MakeDir(dir);
    const std::u16string root = tree.RootText(true);
    EXPECT_EQ(ProgramDataFolderOf(root + u"bin/"), root + test::Rel(c.expected)) << c.name;
    EXPECT_EQ(ProgramDataFolderOf(root + u"bin"), root + test::Rel(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace fw
