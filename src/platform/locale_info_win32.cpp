// Regional settings of the user's Windows locale.
#include <windows.h>

#include "platform/date_format_conversion.h"
#include "platform/locale_info.h"

namespace fw {
namespace {

std::u16string Info(LCTYPE type) {
  wchar_t buf[256];
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, 256);
  if (n <= 1) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n - 1));
}

}  // namespace

TFormatSettings UserFormatSettings() {
  TFormatSettings fs = TFormatSettings::English();
  for (int i = 0; i < 12; ++i) {
    if (auto s = Info(LOCALE_SABBREVMONTHNAME1 + i); !s.empty()) fs.ShortMonthNames[i] = s;
    if (auto s = Info(LOCALE_SMONTHNAME1 + i); !s.empty()) fs.LongMonthNames[i] = s;
  }
  // Windows counts the days from Monday; the format language from Sunday.
  for (int i = 0; i < 7; ++i) {
    const int day = (i + 6) % 7;
    if (auto s = Info(LOCALE_SABBREVDAYNAME1 + day); !s.empty()) fs.ShortDayNames[i] = s;
    if (auto s = Info(LOCALE_SDAYNAME1 + day); !s.empty()) fs.LongDayNames[i] = s;
  }
  if (auto s = Info(LOCALE_SDATE); !s.empty()) fs.DateSeparator = s[0];
  if (auto s = Info(LOCALE_STIME); !s.empty()) fs.TimeSeparator = s[0];
  if (auto s = Info(LOCALE_SSHORTDATE); !s.empty()) {
    fs.ShortDateFormat = FromWindowsPicture(s, fs.DateSeparator, false);
  }
  if (auto s = Info(LOCALE_SLONGDATE); !s.empty()) {
    fs.LongDateFormat = FromWindowsPicture(s, fs.DateSeparator, false);
  }
  if (auto s = Info(LOCALE_STIMEFORMAT); !s.empty()) {
    fs.LongTimeFormat = FromWindowsPicture(s, fs.TimeSeparator, true);
  }
  if (auto s = Info(LOCALE_SSHORTTIME); !s.empty()) {
    fs.ShortTimeFormat = FromWindowsPicture(s, fs.TimeSeparator, true);
  } else {
    fs.ShortTimeFormat = WithoutSeconds(fs.LongTimeFormat);
  }
  fs.TimeAMString = Info(LOCALE_S1159);
  fs.TimePMString = Info(LOCALE_S2359);
  return fs;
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
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  TLocalTime lt;
  lt.Year = st.wYear;
  lt.Month = st.wMonth;
  lt.Day = st.wDay;
  lt.Hour = st.wHour;
  lt.Minute = st.wMinute;
  lt.Second = st.wSecond;
  lt.Millisecond = st.wMilliseconds;
  lt.DayOfWeek = st.wDayOfWeek;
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
