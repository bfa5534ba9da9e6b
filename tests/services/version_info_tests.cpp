#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "services/app_identity.h"
#include "services/version_block.h"
#include "services/version_info.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

std::u16string Fixture(const char* path) {
  return test::TestPath(path);
}

TEST(VersionInfo, TheProgramsOwnFileNamesCompanyProductAndVersion) {
  TEXEVersionData data;
  ReadEXEVersionData(ProgramFilePath(), data);
  EXPECT_EQ(data.CompanyName, u"HALVERN");
  EXPECT_EQ(data.ProductName, u"Foldwatch");
  EXPECT_EQ(data.FileVersion, u"2.0.0.0");
  EXPECT_EQ(data.ProductVersion, u"2.0.0.0");
  EXPECT_EQ(data.OriginalFileName.empty(), false);  // spelled "OriginalFilename" in the resource
  EXPECT_EQ(ReadFileVersionMS(ProgramFilePath()), 0x00020000u);
  InitAppIdentity(ProgramFilePath());
  EXPECT_EQ(AppDisplayName, u"HALVERN - Foldwatch");
  EXPECT_EQ(AppVersion, u"2.0");
}

TEST(VersionInfo, OnlyTheFirstTranslationsTableIsRead) {
  TEXEVersionData data;
  data.ProductName = u"kept";
  ReadEXEVersionData(Fixture(FW_FIXTURE_TWO_TRANSLATIONS), data);
  EXPECT_EQ(data.CompanyName, u"Firma");
  EXPECT_EQ(data.FileDescription, u"Zwei");
  EXPECT_EQ(data.ProductName, u"kept");  // only in the second table
  EXPECT_EQ(ReadFileVersionMS(Fixture(FW_FIXTURE_TWO_TRANSLATIONS)), 0x00010002u);
}

TEST(VersionInfo, UnicodeTableWithoutThePrivateAndSpecialBuildStrings) {
  TEXEVersionData data;
  data.SpecialBuild = u"old";
  ReadEXEVersionData(Fixture(FW_FIXTURE_UNICODE_TABLE), data);
  EXPECT_EQ(data.CompanyName, u"ACME");
  EXPECT_EQ(data.FileDescription, u"Fixture");
  EXPECT_EQ(data.FileVersion, u"3.1.0.0");
  EXPECT_EQ(data.InternalName, u"fixture");
  EXPECT_EQ(data.LegalCopyright, u"(C) ACME");
  EXPECT_EQ(data.LegalTrademarks, u"TM");
  EXPECT_EQ(data.OriginalFileName, u"fixture.exe");
  EXPECT_EQ(data.ProductName, u"Anvil");
  EXPECT_EQ(data.ProductVersion, u"3.1");
  EXPECT_EQ(data.Comments, u"Ten of twelve");
  EXPECT_EQ(data.PrivateBuild, u"");
  EXPECT_EQ(data.SpecialBuild, u"old");
}

TEST(VersionInfo, FailuresRaiseAndLeaveTheRecordUntouched) {
  test::TempTree tree;
  tree.Write("plain.txt", "not a program");
  // A resource without a translation table still has its fixed version.
  const std::pair<std::u16string, std::uint32_t> files[] = {
      {Fixture(FW_FIXTURE_NO_RESOURCE), 0xFFFFFFFFu},
      {Fixture(FW_FIXTURE_NO_TRANSLATION), 0x00010000u},
      {tree.RootText(true) + u"plain.txt", 0xFFFFFFFFu},
      {tree.RootText(true) + u"gone.exe", 0xFFFFFFFFu}};
  for (const auto& [file, versionMS] : files) {
    TEXEVersionData data;
    data.CompanyName = u"untouched";
    try {
      ReadEXEVersionData(file, data);
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_EQ(data.CompanyName, u"untouched");
    EXPECT_EQ(data.ProductName, u"");
    EXPECT_EQ(ReadFileVersionMS(file), versionMS);
  }
}

// The block itself, as the Linux reader sees it.
TEST(VersionBlock, QueriesFixedInfoTranslationsAndStringsWithoutLetterCase) {
  TVersionInfoDescription description;
  description.FileVersion[0] = 2;
  description.Translations = {{0x0409, 0x04E4}, {0x0407, 0x04B0}};
  description.Tables = {{u"040904E4", {{u"CompanyName", u"HALVERN"}, {u"Empty", u""}}}};
  const auto block = BuildVersionBlock(description);
  const void* value;
  std::uint32_t length;
  ASSERT_TRUE(QueryVersionBlock(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, 52u);
  std::uint32_t word;
  std::memcpy(&word, value, 4);
  EXPECT_EQ(word, 0xFEEF04BDu);
  ASSERT_TRUE(QueryVersionBlock(block.data(), u"\\VarFileInfo\\Translation\\", &value, &length));
  EXPECT_EQ(length, 8u);
  ASSERT_TRUE(
      QueryVersionBlock(block.data(), u"\\stringfileinfo\\040904e4\\COMPANYNAME", &value, &length));
  EXPECT_EQ(length, 8u);  // seven characters and the zero
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"HALVERN");
  ASSERT_TRUE(
      QueryVersionBlock(block.data(), u"\\StringFileInfo\\040904E4\\Empty", &value, &length));
  EXPECT_EQ(length, 1u);  // just the zero
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"");
  EXPECT_FALSE(
      QueryVersionBlock(block.data(), u"\\StringFileInfo\\040904E4\\Missing", &value, &length));
  EXPECT_FALSE(QueryVersionBlock(block.data(), u"\\StringFileInfo\\04070000", &value, &length));
}

}  // namespace
}  // namespace fw
