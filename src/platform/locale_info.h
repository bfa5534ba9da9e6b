// The user's regional settings: names, date and time patterns, list separator, interface
// language, local time.
//
// Windows: GetLocaleInfoEx for the user's locale. Linux: the POSIX locale of the environment
// (LC_TIME for names and formats, LC_NUMERIC for the list separator: a decimal comma means ";").
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// What the system says about the user's regional settings, as the system says it: names, the
// AM/PM texts, and the date and time patterns in the system's own syntax. Turning the patterns
// into the program's format language is the program's business (app/format_settings.h).
enum class TPatternSyntax { Posix, WindowsPicture };

struct TLocaleFacts {
  // Empty entries where the system gave nothing.
  std::u16string ShortMonthNames[12];
  std::u16string LongMonthNames[12];
  std::u16string ShortDayNames[7];  // Sunday first
  std::u16string LongDayNames[7];
  std::u16string AMString;
  std::u16string PMString;
  TPatternSyntax Syntax = TPatternSyntax::Posix;
  // Windows names its separators; POSIX leaves them to be read from the patterns (empty).
  std::u16string DateSeparator;
  std::u16string TimeSeparator;
  // Empty where the system has no such pattern (POSIX has no long date and no short time).
  std::u16string ShortDate;
  std::u16string LongDate;
  std::u16string LongTime;
  std::u16string ShortTime;
  // POSIX only: the 12-hour time pattern (T_FMT_AMPM), which "%r" stands for.
  std::u16string TimeAmPm;
};

// The user's regional settings now.
TLocaleFacts UserLocaleFacts();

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
  // The same instant as milliseconds since 1970-01-01 00:00 UTC, and the local time's offset
  // from UTC then, in minutes (east positive: +120 for UTC+02:00).
  long long EpochMs = 0;
  int UtcOffsetMinutes = 0;
};
TLocalTime LocalTimeNow();

}  // namespace fw
