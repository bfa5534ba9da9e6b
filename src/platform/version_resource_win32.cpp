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

bool QueryVersionValue(const void* block, const std::u16string& subBlock, const void** value,
                       std::uint32_t* length) {
  void* found = nullptr;
  UINT len = 0;
  if (!::VerQueryValueW(block, W(subBlock), &found, &len)) return false;
  *value = found;
  *length = len;
  return true;
}

}  // namespace fw
