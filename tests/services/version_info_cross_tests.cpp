// The Linux reader on the Windows build's program files (the same structure, in PE resources
// that windres made), and on damaged program files of both kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/version_block.h"
#include "services/version_info.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/version_images.h"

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

// A program file whose block is damaged gives empty version texts, as one without a block does.
TEST(VersionReaderLinux, ADamagedProgramFileGivesEmptyTexts) {
  test::TempTree tree;
  // The embedded section of a real program, root length FF FF, VarFileInfo renamed.
  const std::string original = [] {
    std::ifstream in(FW_FIXTURE_TWO_TRANSLATIONS, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  ASSERT_FALSE(original.empty());
  auto utf16 = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii)
      out += {c, '\0'};
    return out;
  };
  std::string patched = original;
  const std::size_t rootKey = patched.find(utf16("VS_VERSION_INFO"));
  const std::size_t vfi = patched.find(utf16("VarFileInfo"));
  ASSERT_NE(rootKey, std::string::npos);
  ASSERT_NE(vfi, std::string::npos);
  patched[rootKey - 6] = '\xFF';
  patched[rootKey - 5] = '\xFF';
  patched[vfi] = 'W';
  // A PE file whose resource is shorter than the block in it says.
  TVersionInfoDescription description;
  description.Translations = {{0x0409, 0x04E4}};
  description.Tables = {{u"040904E4", {{u"CompanyName", u"HALVERN"}}}};
  const test::TBytes block = BuildVersionBlock(description);
  const test::TBytes pe = test::PeWithVersionBlock(block, 40);
  tree.Write("patched", patched);
  tree.Write("short.exe", std::string(pe.begin(), pe.end()));
  for (const char* name : {"patched", "short.exe"}) {
    TEXEVersionData data;
    data.CompanyName = u"untouched";
    EXPECT_THROW(ReadEXEVersionData(tree.RootText(true) + Utf8ToUtf16(name), data), EOSError)
        << name;
    EXPECT_EQ(data.CompanyName, u"untouched");
    EXPECT_EQ(ReadFileVersionMS(tree.RootText(true) + Utf8ToUtf16(name)), 0xFFFFFFFFu) << name;
  }
  // The same PE file with the true size reads.
  tree.Write("whole.exe", [&] {
    const test::TBytes whole =
        test::PeWithVersionBlock(block, static_cast<std::uint32_t>(block.size()));
    return std::string(whole.begin(), whole.end());
  }());
  TEXEVersionData data;
  ReadEXEVersionData(tree.RootText(true) + u"whole.exe", data);
  EXPECT_EQ(data.CompanyName, u"HALVERN");
}

}  // namespace
}  // namespace fw
