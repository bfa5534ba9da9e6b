/*
 * Tests the reading of version resources. ReadEXEVersionData fills a TEXEVersionData record from
 * the first translation's string table and raises EOSError without touching the record when it
 * fails. ReadFileVersionMS gives the high 32 bits of the fixed file version, or 0xFFFFFFFF when
 * there is none. QueryVersionBlock looks up backslash paths in a raw block. The blocks are built
 * with BuildVersionBlock or VersionNode and copied into allocations of exactly their size, so a
 * read past the end would fall outside the block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/version_block.h"
#include "services/app_identity.h"
#include "services/version_info.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/temp_tree.h"
#include "support/version_images.h"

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

// Fields missing from the first table keep their previous values, as ProductName keeps "kept".
// 0x00010002 is version 1.2.
TEST(VersionInfo, OnlyTheFirstTranslationsTableIsRead) {
  TEXEVersionData data;
  data.ProductName = u"kept";
  ReadEXEVersionData(Fixture(FW_FIXTURE_TWO_TRANSLATIONS), data);
  EXPECT_EQ(data.CompanyName, u"Firma");
  EXPECT_EQ(data.FileDescription, u"Zwei");
  EXPECT_EQ(data.ProductName, u"kept");  // only in the second table
  EXPECT_EQ(ReadFileVersionMS(Fixture(FW_FIXTURE_TWO_TRANSLATIONS)), 0x00010002u);
}

// Strings absent from the table leave the record as it was: SpecialBuild keeps "old" and
// PrivateBuild keeps its default empty text.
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

// Each file pairs a failing read with the ReadFileVersionMS result expected for it. A file that is
// not a program, or does not exist, gives 0xFFFFFFFF.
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
      // The raised error carries a nonzero code.
      EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_EQ(data.CompanyName, u"untouched");
    EXPECT_EQ(data.ProductName, u"");
    EXPECT_EQ(ReadFileVersionMS(file), versionMS);
  }
}

// The block itself, as the Linux reader sees it.
TEST(VersionBlock, QueriesFixedInfoTranslationsAndStringsWithoutLetterCase) {
  // Sets a major version of 2 and lists two translations, but gives a string table for the first
  // one only.
  TVersionInfoDescription description;
  description.FileVersion[0] = 2;
  description.Translations = {{0x0409, 0x04E4}, {0x0407, 0x04B0}};
  description.Tables = {{u"040904E4", {{u"CompanyName", u"HALVERN"}, {u"Empty", u""}}}};
  const auto block = BuildVersionBlock(description);
  const void* value;
  std::uint32_t length;
  // The root path "\\" returns the 52-byte fixed part, which begins with the signature 0xFEEF04BD.
  ASSERT_TRUE(QueryVersionBlock(block.data(), block.size(), u"\\", &value, &length));
  ASSERT_EQ(length, 52u);
  std::uint32_t word;
  std::memcpy(&word, value, 4);
  EXPECT_EQ(word, 0xFEEF04BDu);
  ASSERT_TRUE(QueryVersionBlock(block.data(), block.size(), u"\\VarFileInfo\\Translation\\", &value,
                                &length));
  // Each translation takes 4 bytes, so the two entries give 8.
  EXPECT_EQ(length, 8u);
  // The path is matched without regard to letter case. A string's length counts UTF-16 characters
  // including the terminating zero.
  ASSERT_TRUE(QueryVersionBlock(block.data(), block.size(),
                                u"\\stringfileinfo\\040904e4\\COMPANYNAME", &value, &length));
  EXPECT_EQ(length, 8u);  // seven characters and the zero
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"HALVERN");
  ASSERT_TRUE(QueryVersionBlock(block.data(), block.size(), u"\\StringFileInfo\\040904E4\\Empty",
                                &value, &length));
  EXPECT_EQ(length, 1u);  // just the zero
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"");
  EXPECT_FALSE(QueryVersionBlock(block.data(), block.size(), u"\\StringFileInfo\\040904E4\\Missing",
                                 &value, &length));
  // A translation that is listed but has no table is not found.
  EXPECT_FALSE(QueryVersionBlock(block.data(), block.size(), u"\\StringFileInfo\\04070000", &value,
                                 &length));
}

// Where a key (UTF-16, as in the block) begins; its node begins 6 bytes before.
std::size_t KeyAt(const test::TBytes& block, std::u16string_view key) {
  // Returns 0 when the key is absent, which is also a valid position, so callers rely on the key
  // being present.
  test::TBytes wanted;
  for (char16_t c : key)
    test::Put16(wanted, c);
  const auto it = std::search(block.begin(), block.end(), wanted.begin(), wanted.end());
  return it == block.end() ? 0 : static_cast<std::size_t>(it - block.begin());
}

// Damaged blocks: every length is checked against what is left of the block, so nothing is
// read past it (the block lies in an allocation of exactly its size) and nothing is found.
TEST(VersionBlock, ADamagedBlockFindsNothingAndReadsNothingBeyondIt) {
  TVersionInfoDescription description;
  description.Translations = {{0x0409, 0x04E4}};
  description.Tables = {{u"040904E4", {{u"CompanyName", u"HALVERN"}}}};
  const test::TBytes good = BuildVersionBlock(description);
  // Root length FF FF; with VarFileInfo renamed the search for it ran to that length.
  test::TBytes rootTooLong = good;
  // The root length is the first 16-bit field, at offset 0.
  test::Set16(rootTooLong, 0, 0xFFFF);
  rootTooLong[KeyAt(good, u"VarFileInfo")] = 'W';
  test::TBytes childTooLong = good;
  // A node's length field sits 6 bytes before its key.
  test::Set16(childTooLong, KeyAt(good, u"StringFileInfo") - 6, 0x7FF0);
  test::TBytes keyWithoutZero = test::VersionNode(u"VS_VERSION_INFO", false, 0, "");
  // Dropping the last 4 bytes removes the key's terminating zero. The length field is then
  // rewritten to the new size, so the missing zero is the only damage.
  keyWithoutZero.resize(keyWithoutZero.size() - 4);
  test::Set16(keyWithoutZero, 0, static_cast<std::uint32_t>(keyWithoutZero.size()));
  const std::pair<const char*, test::TBytes> cases[] = {
      {"one byte 06", {0x06}},
      {"root length FFFF in four bytes", {0xFF, 0xFF, 0x00, 0x00}},
      {"root longer than the block", rootTooLong},
      {"child longer than its parent", childTooLong},
      {"key without its zero", keyWithoutZero},
  };
  for (const auto& [name, bytes] : cases) {
    // The bytes are copied into an allocation of exactly their size, so any read past the end
    // would leave it.
    const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    const char16_t* paths[] = {u"\\VarFileInfo\\Translation",
                               u"\\StringFileInfo\\040904E4\\CompanyName"};
    for (const char16_t* path : paths) {
      const void* value = nullptr;
      std::uint32_t length = 0;
      EXPECT_FALSE(QueryVersionBlock(exact.get(), bytes.size(), path, &value, &length))
          << name << " " << Utf16ToUtf8(path);
    }
  }
}

// A text at the very end of the block without its terminating zero is as long as what is there.
TEST(VersionBlock, ATextCutOffAtTheEndHasNoZeroCounted) {
  // CompanyName claims a value of 4 characters, but only the 6 bytes of "ABC" follow before the
  // block ends. The query reports 3 characters and no zero.
  const test::TBytes block = test::VersionNode(
      u"VS_VERSION_INFO", false, 0, "",
      {test::VersionNode(u"StringFileInfo", true, 0, "",
                         {test::VersionNode(u"040904E4", true, 0, "",
                                            {test::VersionNode(u"CompanyName", true, 4,
                                                               test::Bytes("A\0B\0C\0"))})})});
  const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[block.size()]);
  std::memcpy(exact.get(), block.data(), block.size());
  const void* value = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(QueryVersionBlock(exact.get(), block.size(),
                                u"\\StringFileInfo\\040904E4\\CompanyName", &value, &length));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value), length), u"ABC");
}

}  // namespace
}  // namespace fw
