// The version strings of a program file: the string table of the first translation of its
// version resource.
#pragma once

#include <cstdint>
#include <string>

namespace fw {

struct TEXEVersionData {
  std::u16string CompanyName;
  std::u16string FileDescription;
  std::u16string FileVersion;
  std::u16string InternalName;
  std::u16string LegalCopyright;
  std::u16string LegalTrademarks;
  std::u16string OriginalFileName;
  std::u16string ProductName;
  std::u16string ProductVersion;
  std::u16string Comments;
  std::u16string PrivateBuild;
  std::u16string SpecialBuild;
};

// Fills `data` from the file's version resource; a string missing from the table leaves its
// field as it was. Throws EOSError (the system's error code and text) when the file has no
// version resource, cannot be read, or has no translation table; `data` is then unchanged.
void ReadEXEVersionData(const std::u16string& fileName, TEXEVersionData& data);

// The file version's first two numbers (major in the high 16 bits); 0xFFFFFFFF when the fixed
// version information cannot be read.
std::uint32_t ReadFileVersionMS(const std::u16string& fileName);

}  // namespace fw
