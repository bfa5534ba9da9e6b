// Full paths of relative ones, as the headless program makes them before it watches.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"

namespace fw {
namespace {

TEST(ExpandFileName, RelativePathsBecomeFullPathsFromTheCurrentFolder) {
  const std::u16string cwd = std::filesystem::current_path().u16string();
  const std::u16string d(1, PathDelimiter());
  EXPECT_EQ(ExpandFileName(u"."), cwd);
  EXPECT_EQ(ExpandFileName(u"sub"), cwd + d + u"sub");
  EXPECT_EQ(ExpandFileName(u"a" + d + u"." + d + u".." + d + u"b"), cwd + d + u"b");
  // A full path stays as it is.
  EXPECT_EQ(ExpandFileName(cwd + d + u"kept"), cwd + d + u"kept");
}

}  // namespace
}  // namespace fw
