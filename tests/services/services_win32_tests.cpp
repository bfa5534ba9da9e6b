// The Windows sides of the services under Wine: the update store's registry values and the
// machine GUID's registry reading.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/error.h"
#include "platform/machine_id.h"
#include "platform/text.h"
#include "platform/update_store.h"
#include "support/test_store.h"

namespace fw {
namespace {

// Views a UTF-16 string's buffer as wchar_t, which holds where wchar_t is 16 bits. The pointer is
// valid only while s lives.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

TEST(UpdateStoreWin32, ASettingsSubkeyOfStringValues) {
  test::TestStore store;
  // The store's location names a key under HKEY_CURRENT_USER, and the section becomes a subkey of
  // it.
  TUpdateStore(store.Location()).WriteString(u"Settings", u"LastUpdateCheckCount", u"3");
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, W(store.Location() + u"\\Settings"), 0,
                            KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  DWORD type = 0;
  wchar_t text[16] = {};
  // RegQueryValueExW takes the size in bytes, so this buffer holds 16 wide characters.
  DWORD size = sizeof text;
  EXPECT_EQ(::RegQueryValueExW(key, L"LastUpdateCheckCount", nullptr, &type,
                               reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(text, L"3");
  // A value of another type cannot be read as text.
  const DWORD number = 5;
  ::RegSetValueExW(key, L"ShowUpdate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
  ::RegCloseKey(key);
  // A REG_DWORD value makes ReadString throw instead of being converted to text.
  EXPECT_THROW(TUpdateStore(store.Location()).ReadString(u"Settings", u"ShowUpdate"), Exception);
}

TEST(MachineIdWin32, TheStoredValueAsItIsAndOnlyAsText) {
  // The process id in the key name keeps concurrent runs apart. The key lives under
  // HKEY_LOCAL_MACHINE, so the test needs write access there.
  const std::u16string path =
      u"SOFTWARE\\FoldwatchTests\\Cryptography-" + IntToU16(::GetCurrentProcessId());
  // A missing key and a missing value both read as an empty string.
  EXPECT_EQ(GetMachineGuidFrom(path), u"");  // no key
  HKEY key = nullptr;
  // KEY_WOW64_64KEY opens the 64-bit registry view.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(GetMachineGuidFrom(path), u"");  // no value
  const wchar_t guid[] = L"45efa6ff-fa44-4904-b49d-cad150b0938d";
  ::RegSetValueExW(key, L"MachineGuid", 0, REG_SZ, reinterpret_cast<const BYTE*>(guid),
                   sizeof guid);
  EXPECT_EQ(GetMachineGuidFrom(path), u"45efa6ff-fa44-4904-b49d-cad150b0938d");
  const DWORD number = 7;
  ::RegSetValueExW(key, L"MachineGuid", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
  // Once the value is a REG_DWORD, reading it throws rather than returning empty.
  EXPECT_THROW(GetMachineGuidFrom(path), Exception);
  ::RegCloseKey(key);
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, W(path));
  // The system's own, from the 64-bit view.
  EXPECT_EQ(GetMachineGuid().size(), 36u);
}

}  // namespace
}  // namespace fw
