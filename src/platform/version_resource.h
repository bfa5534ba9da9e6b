// The version resource of a program file (VS_VERSIONINFO): its size, its bytes, and values in
// it by sub-block path ("\", "\VarFileInfo\Translation", "\StringFileInfo\040904E4\CompanyName").
//
// Windows: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW. Linux: the same
// structure, found in the ".fw_version" section of an ELF file or in the resources of a PE file
// (a Windows .exe or .dll), read by our own parser (version_block.h).
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// 0 when the file has no version resource or cannot be read; the last error says why.
std::uint32_t VersionInfoSize(const std::u16string& path);
bool ReadVersionInfo(const std::u16string& path, std::uint32_t size, void* data);
// In a block of `size` bytes that ReadVersionInfo filled. Sub-block names compare without
// regard to case. For a text value, length counts UTF-16 code units; for a binary one, bytes.
// A damaged block (lengths beyond its size) finds nothing.
bool QueryVersionValue(const void* block, std::uint32_t size, const std::u16string& subBlock,
                       const void** value, std::uint32_t* length);

}  // namespace fw
