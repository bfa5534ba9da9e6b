// Regional settings of the user's Windows locale.
#include <windows.h>

#include "platform/locale_info.h"

namespace fw {
namespace {

std::u16string Info(LCTYPE type) {
  wchar_t buf[256];
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, 256);
  if (n <= 1) return {};
  return {reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n - 1)};
}

}  // namespace

TLocaleFacts UserLocaleFacts() {
  TLocaleFacts facts;
  facts.Syntax = TPatternSyntax::WindowsPicture;
  for (int i = 0; i < 12; ++i) {
    facts.ShortMonthNames[i] = Info(LOCALE_SABBREVMONTHNAME1 + static_cast<LCTYPE>(i));
    facts.LongMonthNames[i] = Info(LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(i));
  }
  // Windows counts the days from Monday; the facts from Sunday.
  for (int i = 0; i < 7; ++i) {
    const auto day = static_cast<LCTYPE>((i + 6) % 7);
    facts.ShortDayNames[i] = Info(LOCALE_SABBREVDAYNAME1 + day);
    facts.LongDayNames[i] = Info(LOCALE_SDAYNAME1 + day);
  }
  facts.DateSeparator = Info(LOCALE_SDATE);
  facts.TimeSeparator = Info(LOCALE_STIME);
  facts.ShortDate = Info(LOCALE_SSHORTDATE);
  facts.LongDate = Info(LOCALE_SLONGDATE);
  facts.LongTime = Info(LOCALE_STIMEFORMAT);
  facts.ShortTime = Info(LOCALE_SSHORTTIME);
  facts.AMString = Info(LOCALE_S1159);
  facts.PMString = Info(LOCALE_S2359);
  return facts;
}

char16_t UserListSeparator() {
  // The thread's locale, as the list separator has always been read.
  wchar_t buf[8];
  if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SLIST, buf, 8) > 1) return buf[0];
  return u',';
}

std::uint16_t UserUILanguage() {
  return ::GetUserDefaultUILanguage();
}

TLocalTime LocalTimeNow() {
  // One reading of the clock, in UTC, made local: the local fields, the epoch time and the
  // offset all describe the same instant.
  FILETIME utc, local;
  ::GetSystemTimeAsFileTime(&utc);
  SYSTEMTIME st;
  if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st)) {
    local = utc;
    ::FileTimeToSystemTime(&utc, &st);
  }
  auto ticks = [](const FILETIME& f) {  // 100 ns since 1601-01-01
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                  f.dwLowDateTime);
  };
  constexpr long long kTicksTo1970 = 116444736000000000LL;
  TLocalTime lt;
  lt.Year = st.wYear;
  lt.Month = st.wMonth;
  lt.Day = st.wDay;
  lt.Hour = st.wHour;
  lt.Minute = st.wMinute;
  lt.Second = st.wSecond;
  lt.Millisecond = st.wMilliseconds;
  lt.DayOfWeek = st.wDayOfWeek;
  lt.EpochMs = (ticks(utc) - kTicksTo1970) / 10000;
  lt.UtcOffsetMinutes = static_cast<int>((ticks(local) - ticks(utc)) / 600000000LL);
  return lt;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                        reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

}  // namespace fw
