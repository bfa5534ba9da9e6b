/*
 * Reads a program file's version information. LoadBlock copies the whole block into memory through
 * the platform's version-resource calls or throws EOSError, and TBlock::Query looks up key paths
 * in that copy. ReadEXEVersionData builds the StringFileInfo path from the first translation pair
 * and fills each string field that is present. ReadFileVersionMS returns the high 32 bits of the
 * fixed file version, or 0xFFFFFFFF when the file has none.
 */
#include "services/version_info.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/version_resource.h"

namespace fw {
namespace {

struct TBlock {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::uint32_t size = 0;

  bool Query(const std::u16string& subBlock, const void** value, std::uint32_t* length) const {
    return QueryVersionValue(bytes.get(), size, subBlock, value, length);
  }
};

TBlock LoadBlock(const std::u16string& fileName) {
  TBlock block;
  block.size = VersionInfoSize(fileName);
  // A size of 0 counts as failure, with the error taken from the system.
  if (block.size == 0) throw EOSError::FromLastError();
  block.bytes = std::make_unique<std::uint8_t[]>(block.size);
  if (!ReadVersionInfo(fileName, block.size, block.bytes.get())) throw EOSError::FromLastError();
  return block;
}

}  // namespace

void ReadEXEVersionData(const std::u16string& fileName, TEXEVersionData& data) {
  const auto block = LoadBlock(fileName);
  const void* value = nullptr;
  std::uint32_t length = 0;
  // Fewer than 4 bytes cannot hold even one language and code-page pair.
  if (!block.Query(u"\\VarFileInfo\\Translation\\", &value, &length) || length < 4) {
    throw EOSError::FromLastError();
  }
  std::uint16_t translation[2];
  std::memcpy(translation, value, 4);  // only the first entry counts
  char key[16];
  // Upper-case hex, four digits each: 0x0409 and 0x04B0 give "040904B0".
  std::snprintf(key, sizeof key, "%.4X%.4X", translation[0], translation[1]);
  const std::u16string prefix = u"\\StringFileInfo\\" + std::u16string(key, key + 8);

  struct Field {
    const char16_t* name;
    std::u16string TEXEVersionData::*member;
  };
  static const Field kFields[] = {
      {u"\\CompanyName", &TEXEVersionData::CompanyName},
      {u"\\FileDescription", &TEXEVersionData::FileDescription},
      {u"\\FileVersion", &TEXEVersionData::FileVersion},
      {u"\\InternalName", &TEXEVersionData::InternalName},
      {u"\\LegalCopyright", &TEXEVersionData::LegalCopyright},
      {u"\\LegalTrademarks", &TEXEVersionData::LegalTrademarks},
      {u"\\OriginalFileName", &TEXEVersionData::OriginalFileName},
      {u"\\ProductName", &TEXEVersionData::ProductName},
      {u"\\ProductVersion", &TEXEVersionData::ProductVersion},
      {u"\\Comments", &TEXEVersionData::Comments},
      {u"\\PrivateBuild", &TEXEVersionData::PrivateBuild},
      {u"\\SpecialBuild", &TEXEVersionData::SpecialBuild},
  };
  for (const auto& field : kFields) {
    // Fields that are missing leave their member of data unchanged.
    if (!block.Query(prefix + field.name, &value, &length)) continue;
    // The text runs to its terminating zero, within the length the system gave and within the
    // block (a value marked binary gives its length in bytes, not in code units).
    std::u16string text;
    const auto* p = static_cast<const std::uint8_t*>(value);
    // The number of code units left before the block's end; it caps the given length.
    const std::size_t left = static_cast<std::size_t>(block.bytes.get() + block.size - p) / 2;
    const std::size_t units = length < left ? length : left;
    for (std::size_t i = 0; i < units && (p[2 * i] != 0 || p[2 * i + 1] != 0); ++i) {
      text.push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    }
    data.*field.member = std::move(text);
  }
}

std::uint32_t ReadFileVersionMS(const std::u16string& fileName) {
  try {
    const auto block = LoadBlock(fileName);
    const void* value = nullptr;
    std::uint32_t length = 0;
    // The root's value is the fixed information; 16 bytes are needed to reach the word at offset
    // 8.
    if (!block.Query(u"\\", &value, &length) || length < 16) return 0xFFFFFFFF;
    std::uint32_t ms;
    std::memcpy(&ms, static_cast<const std::uint8_t*>(value) + 8, 4);  // dwFileVersionMS
    return ms;
  } catch (const Exception&) {
    return 0xFFFFFFFF;
  }
}

}  // namespace fw
