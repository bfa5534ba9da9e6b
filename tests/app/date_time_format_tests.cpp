/*
 * Checks FormatDateTime against one fixed afternoon moment under two settings: English names with
 * '/' and ':' separators, and German names with '.' as the date separator and empty AM/PM strings.
 * A table pairs each format with both expected results. Separate edge tests cover midnight, noon
 * and morning, formats that name themselves, and eras.
 */
#include <gtest/gtest.h>

#include "app/date_time_format.h"
#include "platform/text.h"

namespace fw {
namespace {

// 11 December 2024 (a Wednesday), 14:05:09.042
TLocalTime Afternoon() {
  // DayOfWeek counts from Sunday as 0, matching the day-name arrays, so 3 picks Wednesday or
  // Mittwoch.
  TLocalTime t;
  t.Year = 2024, t.Month = 12, t.Day = 11, t.DayOfWeek = 3;
  t.Hour = 14, t.Minute = 5, t.Second = 9, t.Millisecond = 42;
  return t;
}

TFormatSettings Slashes() {
  // Starts from English to keep its names and AM/PM strings, and changes only the four regional
  // formats.
  TFormatSettings s = TFormatSettings::English();
  s.ShortDateFormat = u"dd/mm/yy";
  s.LongDateFormat = u"dddd, d mmmm yyyy";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  return s;
}

// A German system: full stops between date fields, German names.
TFormatSettings German() {
  TFormatSettings s = TFormatSettings::English();
  const char16_t* months[12] = {u"Januar",    u"Februar", u"März",     u"April",
                                u"Mai",       u"Juni",    u"Juli",     u"August",
                                u"September", u"Oktober", u"November", u"Dezember"};
  const char16_t* days[7] = {u"Sonntag",    u"Montag",  u"Dienstag", u"Mittwoch",
                             u"Donnerstag", u"Freitag", u"Samstag"};
  for (int i = 0; i < 12; ++i) {
    s.LongMonthNames[i] = months[i];
    // Short month names are the first three letters, giving Dez, and short day names the first
    // two, giving Mi.
    s.ShortMonthNames[i] = std::u16string(months[i]).substr(0, 3);
  }
  for (int i = 0; i < 7; ++i) {
    s.LongDayNames[i] = days[i];
    s.ShortDayNames[i] = std::u16string(days[i]).substr(0, 2);
  }
  // Only the date separator changes; the time separator stays as in English.
  s.DateSeparator = u'.';
  s.ShortDateFormat = u"dd/mm/yyyy";
  s.LongDateFormat = u"dddd, d. mmmm yyyy";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  // Empty AM/PM strings make the AMPM specifier print nothing, as the regional_ampm case shows.
  s.TimeAMString = u"";
  s.TimePMString = u"";
  return s;
}

struct FormatCase {
  const char* name;
  std::u16string format;
  std::u16string slashes;  // with "/" and ":" separators, English names
  std::u16string german;   // with "." as date separator, German names
};

class DateTimeFormat : public testing::TestWithParam<FormatCase> {};

// Each case runs under both settings, so one format shows how separators and names follow the
// regional values.
TEST_P(DateTimeFormat, FormatsTheFixedMoment) {
  const auto& c = GetParam();
  EXPECT_EQ(FormatDateTime(c.format, Afternoon(), Slashes()), c.slashes) << c.name;
  EXPECT_EQ(FormatDateTime(c.format, Afternoon(), German()), c.german) << c.name;
}

// A '/' in a format prints the regional date separator, so German rows show '.' while '-' and ':'
// come out the same in both; under h:nn AM/PM the hour 14 becomes 2 with PM.
INSTANTIATE_TEST_SUITE_P(
    Table, DateTimeFormat,
    testing::Values(
        // The four presets of the date/time dialog.
        FormatCase{"preset1", u"yyyy-mm-dd hh:nn:ss", u"2024-12-11 14:05:09",
                   u"2024-12-11 14:05:09"},
        FormatCase{"preset2", u"yyyy-mm-dd hh:nn:ss:zzz", u"2024-12-11 14:05:09:042",
                   u"2024-12-11 14:05:09:042"},
        FormatCase{"preset3", u"dd/mm/yy hh:nn:ss", u"11/12/24 14:05:09", u"11.12.24 14:05:09"},
        FormatCase{"preset4", u"dd/mm/yy hh:nn:ss:zzz", u"11/12/24 14:05:09:042",
                   u"11.12.24 14:05:09:042"},
        // Letters in either case; m after an hour means minutes.
        FormatCase{"upper", u"YYYY-MM-DD", u"2024-12-11", u"2024-12-11"},
        FormatCase{"hh_mm", u"hh:mm", u"14:05", u"14:05"},
        FormatCase{"m_after_other", u"d m yy", u"11 12 24", u"11 12 24"},
        FormatCase{"single_digits", u"d/m/y h:n:s z", u"11/12/24 14:5:9 42", u"11.12.24 14:5:9 42"},
        FormatCase{"long_runs", u"hhh nnn sss zzzz", u"14 05 09 042", u"14 05 09 042"},
        FormatCase{"names", u"ddd dddd mmm mmmm", u"Wed Wednesday Dec December",
                   u"Mi Mittwoch Dez Dezember"},
        FormatCase{"a_names", u"aaa aaaa", u"Wed Wednesday", u"Mi Mittwoch"},
        FormatCase{"regional_dates", u"ddddd|dddddd", u"11/12/24|Wednesday, 11 December 2024",
                   u"11.12.2024|Mittwoch, 11. Dezember 2024"},
        FormatCase{"regional_times", u"t|tt", u"14:05|14:05:09", u"14:05|14:05:09"},
        FormatCase{"c", u"c", u"11/12/24 14:05:09", u"11.12.2024 14:05:09"},
        FormatCase{"empty_is_c", u"", u"11/12/24 14:05:09", u"11.12.2024 14:05:09"},
        // 12-hour clock through the first "a" that follows.
        FormatCase{"ampm", u"h:nn AM/PM", u"2:05 PM", u"2:05 PM"},
        FormatCase{"ampm_case", u"hh:nn am/pm", u"02:05 pm", u"02:05 pm"},
        FormatCase{"a_p", u"h:nn a/p", u"2:05 p", u"2:05 p"},
        FormatCase{"regional_ampm", u"h:nnAMPM", u"2:05PM", u"2:05"},
        FormatCase{"h_before_other_h", u"h hAM/PM", u"14 2PM", u"14 2PM"},
        // An AM/PM before the hour (as Korean and Tamil times have it) makes it 12-hour too.
        FormatCase{"ampm_before", u"AM/PM h:nn", u"PM 2:05", u"PM 2:05"},
        FormatCase{"ampm_before_previous_h", u"AM/PM h h", u"PM 2 14", u"PM 2 14"},
        FormatCase{"quoted", u"\"at\" hh 'o''clock'", u"at 14 oclock", u"at 14 oclock"},
        FormatCase{"no_specifiers", u"-- !", u"-- !", u"-- !"},
        FormatCase{"unknown_letters", u"x[yyyy]", u"x[2024]", u"x[2024]"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DateTimeFormatEdges, MidnightNoonAndMorning) {
  TLocalTime t = Afternoon();
  t.Hour = t.Minute = t.Second = t.Millisecond = 0;
  EXPECT_EQ(FormatDateTime(u"c", t, Slashes()), u"11/12/24");  // midnight: no time part
  // Hour 0 on a 12-hour clock shows as 12 AM, and hour 12 below shows as 12 PM.
  EXPECT_EQ(FormatDateTime(u"h AM/PM", t, Slashes()), u"12 AM");
  t.Hour = 12;
  EXPECT_EQ(FormatDateTime(u"h AM/PM", t, Slashes()), u"12 PM");
  t.Hour = 9;
  // A/P prints a single letter and AMPM the regional string, while hh pads the 12-hour value 9 to
  // 09.
  EXPECT_EQ(FormatDateTime(u"hh:nn A/P AMPM", t, Slashes()), u"09:00 A AM");
}

TEST(DateTimeFormatEdges, RegionalFormatsThatNameThemselvesStop) {
  TFormatSettings s = Slashes();
  // Each of these formats would expand to itself, yet the call must still return without throwing.
  s.ShortDateFormat = u"c";
  s.LongTimeFormat = u"tt";
  EXPECT_NO_THROW(FormatDateTime(u"c", Afternoon(), s));
}

TEST(DateTimeFormatEdges, ErasAndYearWithinEra) {
  TFormatSettings s = Slashes();
  s.EraShortName = u"R";
  s.EraLongName = u"Reiwa";
  s.EraYearOffset = 2018;
  // The year within the era is 2024 minus EraYearOffset 2018, which is 6, and ee pads it to 06; gg
  // prints the long era name and g the short one.
  EXPECT_EQ(FormatDateTime(u"gg e, g ee", Afternoon(), s), u"Reiwa 6, R 06");
}

}  // namespace
}  // namespace fw
