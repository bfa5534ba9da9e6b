/*
 * Builds the code from the thread locale. EnumSystemLocalesW confirms the locale is supported,
 * reporting through a thread-local pointer that the callback reads, and then GetLocaleInfoW
 * supplies the ISO language and country.
 */
#include <windows.h>

#include <cwchar>

#include "platform/locale_code.h"

namespace fw {
namespace {

struct TSearch {
  LCID wanted = 0;
  bool found = false;
};
// The enumeration callback has no user-data argument, so the search is reached through this
// pointer, which is set only while the enumeration runs.
thread_local TSearch* g_search = nullptr;

// Each locale arrives as hexadecimal text, and returning FALSE stops the enumeration at the first
// match.
BOOL CALLBACK CheckLocale(LPWSTR text) {
  if (text != nullptr && g_search != nullptr &&
      std::wcstoul(text, nullptr, 16) == static_cast<unsigned long>(g_search->wanted)) {
    g_search->found = true;
    return FALSE;
  }
  return TRUE;
}

std::u16string Info(LCID lcid, LCTYPE what) {
  wchar_t buffer[16] = {};
  const int n = ::GetLocaleInfoW(lcid, what, buffer, 16);
  // n counts the terminating null, so a failure (0) or an empty value (1) both give an empty
  // string.
  if (n <= 1) return {};
  return {reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n - 1)};
}

}  // namespace

std::u16string UserLocaleCode() {
  LCID lcid = ::GetThreadLocale();
  if (lcid == 0) lcid = 1033;
  // Only a locale the system supports is named.
  TSearch search;
  search.wanted = lcid;
  g_search = &search;
  ::EnumSystemLocalesW(&CheckLocale, LCID_SUPPORTED);
  g_search = nullptr;
  if (!search.found) return u"xx";
  const std::u16string language = Info(lcid, LOCALE_SISO639LANGNAME);
  const std::u16string country = Info(lcid, LOCALE_SISO3166CTRYNAME);
  if (language.empty() || country.empty()) return u"xx";
  return language + u"-" + country;
}

}  // namespace fw
