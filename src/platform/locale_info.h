// The user's regional settings, as the program's date/time format language and list separator
// use them.
//
// Windows: GetLocaleInfoEx for the user's locale. Linux: the POSIX locale of the environment
// (LC_TIME for names and formats, LC_NUMERIC for the list separator: a decimal comma means ";").
#pragma once

#include <cstdint>
#include <string>

namespace fw {

struct TFormatSettings {
  std::u16string ShortMonthNames[12];
  std::u16string LongMonthNames[12];
  std::u16string ShortDayNames[7];  // Sunday first
  std::u16string LongDayNames[7];
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  // In the program's format language ("/" and ":" stand for the separators above).
  std::u16string ShortDateFormat;
  std::u16string LongDateFormat;
  std::u16string ShortTimeFormat;
  std::u16string LongTimeFormat;
  std::u16string TimeAMString;
  std::u16string TimePMString;
  std::u16string EraShortName;  // empty for calendars without eras
  std::u16string EraLongName;
  int EraYearOffset = 0;  // year within the era = year - EraYearOffset

  // English (United States) names and formats: the settings when nothing else is known.
  static TFormatSettings English();
};

// The user's settings now.
TFormatSettings UserFormatSettings();

// The first character of the user's list separator; "," when there is none.
char16_t UserListSeparator();

// The user-interface language as a Windows language id (1031 German (Germany), 1033 English
// (United States)). Linux: from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, in that order.
std::uint16_t UserUILanguage();
// The Windows language id of a POSIX locale name such as "de_DE.UTF-8" or "fr"; 1033 for "C",
// "POSIX" and names it does not know.
std::uint16_t LanguageIdOfLocaleName(const std::string& name);

// Text in the system's ANSI code page (Windows: CP_ACP; Linux: Windows-1252).
std::u16string AnsiToUtf16(std::string_view bytes);

// The local date and time now.
struct TLocalTime {
  int Year = 0, Month = 1, Day = 1;  // Month 1..12
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  int DayOfWeek = 0;  // 0 Sunday .. 6 Saturday
};
TLocalTime LocalTimeNow();

}  // namespace fw
