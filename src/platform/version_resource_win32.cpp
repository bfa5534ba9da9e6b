/*
 * Forwards the version resource calls to the Windows version API, passing the UTF-16 strings as
 * wchar_t, which is 16 bits on Windows.
 */
#include <windows.h>

#include "platform/version_resource.h"

namespace fw {
namespace {
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}
}  // namespace

std::uint32_t VersionInfoSize(const std::u16string& path) {
  DWORD handle = 0;
  return ::GetFileVersionInfoSizeW(W(path), &handle);
}

bool ReadVersionInfo(const std::u16string& path, std::uint32_t size, void* data) {
  return ::GetFileVersionInfoW(W(path), 0, size, data) != 0;
}

bool QueryVersionValue(const void* block, std::uint32_t size, const std::u16string& subBlock,
                       const void** value, std::uint32_t* length) {
  // VerQueryValueW walks the block by the root's length; one longer than the block is damaged.
  const auto* bytes = static_cast<const unsigned char*>(block);
  // The root's length is its first two bytes, little-endian: a root claiming 0x0150 (336) bytes in
  // a 300-byte block is refused with ERROR_RESOURCE_DATA_NOT_FOUND before VerQueryValueW sees it.
  if (size < 2 || (bytes[0] | (bytes[1] << 8)) > static_cast<int>(size)) {
    ::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  void* found = nullptr;
  UINT len = 0;
  if (!::VerQueryValueW(block, W(subBlock), &found, &len)) return false;
  *value = found;
  *length = len;
  return true;
}

}  // namespace fw
