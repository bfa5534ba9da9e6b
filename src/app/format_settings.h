// The regional settings as the Datetime column's format language uses them: names, separators,
// and the regional date and time formats already turned into the format language.
#pragma once

#include <string>

#include "platform/locale_info.h"

namespace fw {

// The array members make clang-tidy see the implicit copy's loop variable (__i0) as ours.
struct TFormatSettings {  // NOLINT(bugprone-reserved-identifier)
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

// The settings that the system's facts give; English where they are silent.
TFormatSettings FormatSettingsFromLocale(const TLocaleFacts& facts);

// The user's settings now.
TFormatSettings UserFormatSettings();

}  // namespace fw
