#include <gtest/gtest.h>

#include <filesystem>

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
  const std::string expected = "1\n" + changed + "\n";
  EXPECT_EQ(tree.ReadWhenItHolds("probe.out", expected), expected);
}

}  // namespace
}  // namespace fw
