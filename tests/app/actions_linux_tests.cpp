#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/actions.h"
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
  for (int i = 0; i < 1000 && !tree.Exists("probe.out"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(tree.Read("probe.out"), "1\n" + changed + "\n");
}

}  // namespace
}  // namespace fw
