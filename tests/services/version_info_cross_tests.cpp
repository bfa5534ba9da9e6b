// The Linux reader on the Windows build's program files: the same structure, in PE resources
// that windres made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/text.h"
#include "services/version_info.h"

namespace fw {
namespace {

std::u16string WindowsBuildFile(const char* rel) {
  const char* dir = std::getenv("FW_WINDOWS_BUILD");
  if (dir == nullptr || *dir == 0) return {};
  return Utf8ToUtf16(std::string(dir) + "/" + rel);
}

TEST(VersionInfoCross, ReadsTheWindowsProgramFile) {
  const std::u16string exe = WindowsBuildFile("bin/foldwatch-cli.exe");
  if (exe.empty()) GTEST_SKIP() << "FW_WINDOWS_BUILD is not set (the test script sets it)";
  TEXEVersionData data;
  ReadEXEVersionData(exe, data);
  EXPECT_EQ(data.CompanyName, u"HALVERN");
  EXPECT_EQ(data.ProductName, u"Foldwatch");
  EXPECT_EQ(data.FileVersion, u"2.0.0.0");
  EXPECT_EQ(data.OriginalFileName, u"foldwatch-cli.exe");
  EXPECT_EQ(ReadFileVersionMS(exe), 0x00020000u);
}

TEST(VersionInfoCross, FirstTranslationRuleOnAWindowsFile) {
  const std::u16string exe = WindowsBuildFile("tests/fw_fixture_two_translations.exe");
  if (exe.empty()) GTEST_SKIP() << "FW_WINDOWS_BUILD is not set (the test script sets it)";
  TEXEVersionData data;
  ReadEXEVersionData(exe, data);
  EXPECT_EQ(data.CompanyName, u"Firma");
  EXPECT_EQ(data.ProductName, u"");
  EXPECT_EQ(ReadFileVersionMS(exe), 0x00010002u);
}

}  // namespace
}  // namespace fw
