#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/actions.h"
#include "platform/error.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

// On Linux a name is bytes; the action gets exactly those bytes.
TEST(ActionsLinux, ANameThatIsNotUtf8ReachesTheActionByteForByte) {
  TempTree tree;
  const auto probe = tree.Path("probe");
  std::filesystem::copy_file(FW_ACTION_PROBE, probe);
  const std::string changed = tree.Root().string() + "/caf\xE9-\xFF.txt";
  ExecuteActions({{u"Added", probe.u16string()}}, u"Added", Utf8ToUtf16(changed));
  const std::string expected = "1\n" + changed + "\n";
  EXPECT_EQ(tree.ReadWhenItHolds("probe.out", expected), expected);
}

// A device or a pipe as actions.csv is refused at once: /dev/zero would be read for ever, and a
// pipe without a writer would block the open.
TEST(ActionsLinux, ADeviceOrAPipeIsRefusedWithoutReadingIt) {
  TempTree tree;
  const std::string fifo = tree.Root().string() + "/actions.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    try {
      LoadActions(Utf8ToUtf16(path));
      ADD_FAILURE() << path << ": no error";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), u"Not a regular file: " + Utf8ToUtf16(path));
    }
  }
}

// The file that was checked is the file that starts: a name without "/" is the one in the
// current folder, not another of the same name in PATH.
TEST(ActionsLinux, ARelativeNameStartsTheCheckedFileNotOneInPath) {
  TempTree tree;
  tree.MakeDir("here");
  tree.MakeDir("inpath");
  std::filesystem::copy_file(FW_ACTION_PROBE, tree.Path("here/fwprobe-act"));
  std::filesystem::copy_file(FW_ACTION_PROBE, tree.Path("inpath/fwprobe-act"));
  const auto cwd = std::filesystem::current_path();
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  std::filesystem::current_path(tree.Path("here"));
  ::setenv("PATH", tree.Path("inpath").c_str(), 1);
  const bool started = ShellOpenWithParameter(u"fwprobe-act", u"changed");
  ::setenv("PATH", savedPath.c_str(), 1);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(started);
  EXPECT_EQ(tree.ReadWhenItHolds("here/fwprobe-act.out", "1\nchanged\n"), "1\nchanged\n");
  EXPECT_FALSE(tree.Exists("inpath/fwprobe-act.out"));
}

}  // namespace
}  // namespace fw
