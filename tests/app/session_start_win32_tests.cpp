// Windows: "Auto Run at Startup" is a value of the Run key of the current user (the registry of
// the test's Wine prefix). The tests use a value name of their own and remove it again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/session_start.h"
#include "platform/text.h"

namespace fw {
namespace {

std::u16string TestValueName() {
  return u"Foldwatch tests " + IntToU16(::GetCurrentProcessId());
}

// What a direct registry query gives for the value.
std::wstring RegistryData(const std::u16string& name) {
  wchar_t data[1024] = {};
  DWORD bytes = sizeof data, type = 0;
  const LSTATUS rc = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
      reinterpret_cast<const wchar_t*>(name.c_str()), RRF_RT_ANY, &type, data, &bytes);
  if (rc != ERROR_SUCCESS) return L"<missing>";
  return type == REG_SZ ? std::wstring(data) : L"<not REG_SZ>";
}

TEST(SessionStartWin32, SetsReadsAndDeletesTheRunValue) {
  const std::u16string name = TestValueName();
  const TSessionStart start(DefaultSessionStartLocation(), name);
  start.Remove();
  EXPECT_EQ(DefaultSessionStartLocation(), u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(start.Where(),
            u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + name);
  EXPECT_EQ(start.Read(), u"");
  start.Write(u"C:\\Program Files\\HALVERN\\foldwatch.exe");
  EXPECT_EQ(RegistryData(name), L"\"C:\\Program Files\\HALVERN\\foldwatch.exe\" /auto");
  EXPECT_EQ(start.Read(), u"\"C:\\Program Files\\HALVERN\\foldwatch.exe\" /auto");
  start.Remove();
  EXPECT_EQ(RegistryData(name), L"<missing>");
  EXPECT_EQ(start.Read(), u"");
  EXPECT_NO_THROW(start.Remove());  // nothing to remove
}

TEST(SessionStartWin32, AMissingKeyIsCreatedWhenTheValueIsSet) {
  const std::u16string key = u"Software\\FoldwatchTests\\Run " + TestValueName();
  const TSessionStart start(key, u"HALVERN - Foldwatch");
  EXPECT_EQ(start.Read(), u"");
  EXPECT_NO_THROW(start.Remove());
  start.Write(u"C:\\fw.exe");
  EXPECT_EQ(start.Read(), u"\"C:\\fw.exe\" /auto");
  start.Remove();
  EXPECT_EQ(start.Read(), u"");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\FoldwatchTests");
}

}  // namespace
}  // namespace fw
