// The machine's GUID as Windows stores it.
#include <windows.h>

#include "platform/error.h"
#include "platform/machine_id.h"

namespace fw {

// Opens `source` below HKEY_LOCAL_MACHINE and reads its MachineGuid string. The result is empty
// when the key cannot be opened or the value is absent. It throws when the value has another type
// or the second read fails.
std::u16string GetMachineGuidFrom(const std::u16string& source) {
  HKEY key = nullptr;
  // The 64-bit view, also from a 32-bit program: the value is not in the 32-bit one.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const wchar_t*>(source.c_str()), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0, size = 0;
  LONG rc = ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size);
  std::u16string text;
  if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The first query gave only the size in bytes; one more char16_t leaves room for a terminator
    // that the stored data may lack. For example, 74 bytes give 38 characters.
    text.assign(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    rc = ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type,
                            reinterpret_cast<BYTE*>(text.data()), &size);
    text.resize(rc == ERROR_SUCCESS ? size / sizeof(char16_t) : 0);
    // Cuts the text at its first null, so a stored terminator never stays in the result.
    if (const auto zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  }
  ::RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return {};
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    throw Exception(u"Invalid data type for 'MachineGuid'");
  }
  return text;
}

std::u16string GetMachineGuid() {
  return GetMachineGuidFrom(u"SOFTWARE\\Microsoft\\Cryptography");
}

}  // namespace fw
