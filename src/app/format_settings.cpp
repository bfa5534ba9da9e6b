#include "app/format_settings.h"

#include "app/date_picture_conversion.h"

namespace fw {
namespace {

// Only non-empty names replace the defaults, so a locale that leaves one month unnamed keeps the
// English name for it.
void TakeNames(const std::u16string (&from)[12], std::u16string (&into)[12]) {
  for (int i = 0; i < 12; ++i) {
    if (!from[i].empty()) into[i] = from[i];
  }
}
void TakeNames(const std::u16string (&from)[7], std::u16string (&into)[7]) {
  for (int i = 0; i < 7; ++i) {
    if (!from[i].empty()) into[i] = from[i];
  }
}

// POSIX has no long date: day name, day, month name and year, in the order of the short date.
std::u16string LongDateInOrderOf(const std::u16string& posixDate, char16_t dateSeparator) {
  const std::size_t d = posixDate.find_first_of(u"de"), m = posixDate.find(u'm'),
                    y = posixDate.find_first_of(u"yY");
  // Year first: "%Y-%m-%d" gives y=1, m=4, d=7, so the year-first long date; a missing month
  // passes the test, since npos is larger than any position.
  if (y != std::u16string::npos && (d == std::u16string::npos || y < d) && y < m) {
    return u"yyyy mmmm d, dddd";
  }
  if (m != std::u16string::npos && d != std::u16string::npos && m < d) {
    return u"dddd, mmmm d, yyyy";
  }
  // Day first otherwise, as in "%d.%m.%Y"; with a dot separator a dot also follows the day number:
  // "dddd, d. mmmm yyyy".
  return dateSeparator == u'.' ? u"dddd, d. mmmm yyyy" : u"dddd, d mmmm yyyy";
}

void ApplyPosixPatterns(const TLocaleFacts& facts, TFormatSettings& fs) {
  const std::u16string& date = facts.ShortDate;
  const std::u16string& given = facts.LongTime.empty() ? facts.TimeAmPm : facts.LongTime;
  // "%r" is the locale's own 12-hour pattern.
  const std::u16string& time = given == u"%r" ? facts.TimeAmPm : given;
  // Separators come first: the conversions below need them to turn their occurrences into "/" and
  // ":".
  fs.DateSeparator = PosixPatternSeparator(date, u'/');
  fs.TimeSeparator = PosixPatternSeparator(time, u':');
  // A locale without a pattern (gd_GB, hy_AM and sm_WS have no time pattern) keeps the default:
  // an empty format would be "c", the date and the time again.
  if (const std::u16string f = FromPosixPattern(date, fs.DateSeparator, false); !f.empty()) {
    fs.ShortDateFormat = f;
  }
  if (const std::u16string f = FromPosixPattern(time, fs.TimeSeparator, true); !f.empty()) {
    fs.LongTimeFormat = f;
  } else if (facts.AMString.empty()) {
    fs.LongTimeFormat = u"hh:nn:ss";  // a 24-hour clock
  }
  fs.ShortTimeFormat = WithoutSeconds(fs.LongTimeFormat);
  fs.LongDateFormat = LongDateInOrderOf(date, fs.DateSeparator);
}

void ApplyWindowsPictures(const TLocaleFacts& facts, TFormatSettings& fs) {
  // Only the first sign of a separator text is kept.
  if (!facts.DateSeparator.empty()) fs.DateSeparator = facts.DateSeparator[0];
  if (!facts.TimeSeparator.empty()) fs.TimeSeparator = facts.TimeSeparator[0];
  if (!facts.ShortDate.empty()) {
    fs.ShortDateFormat = FromWindowsPicture(facts.ShortDate, fs.DateSeparator, false);
  }
  if (!facts.LongDate.empty()) {
    fs.LongDateFormat = FromWindowsPicture(facts.LongDate, fs.DateSeparator, false);
  }
  if (!facts.LongTime.empty()) {
    fs.LongTimeFormat = FromWindowsPicture(facts.LongTime, fs.TimeSeparator, true);
  }
  fs.ShortTimeFormat = facts.ShortTime.empty()
                           ? WithoutSeconds(fs.LongTimeFormat)
                           : FromWindowsPicture(facts.ShortTime, fs.TimeSeparator, true);
}

}  // namespace

TFormatSettings TFormatSettings::English() {
  static const char16_t* const kShortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  static const char16_t* const kLongMonths[12] = {
      u"January", u"February", u"March",     u"April",   u"May",      u"June",
      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  static const char16_t* const kShortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                u"Thu", u"Fri", u"Sat"};
  static const char16_t* const kLongDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                               u"Thursday", u"Friday", u"Saturday"};
  TFormatSettings fs;
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = kShortMonths[i];
    fs.LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = kShortDays[i];
    fs.LongDayNames[i] = kLongDays[i];
  }
  fs.ShortDateFormat = u"m/d/yyyy";
  fs.LongDateFormat = u"dddd, mmmm d, yyyy";
  fs.ShortTimeFormat = u"h:nn AMPM";
  fs.LongTimeFormat = u"h:nn:ss AMPM";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  return fs;
}

TFormatSettings FormatSettingsFromLocale(const TLocaleFacts& facts) {
  TFormatSettings fs = TFormatSettings::English();
  TakeNames(facts.ShortMonthNames, fs.ShortMonthNames);
  TakeNames(facts.LongMonthNames, fs.LongMonthNames);
  TakeNames(facts.ShortDayNames, fs.ShortDayNames);
  TakeNames(facts.LongDayNames, fs.LongDayNames);
  // A locale without AM/PM texts (a 24-hour clock) has none; English ones would be wrong.
  fs.TimeAMString = facts.AMString;
  fs.TimePMString = facts.PMString;
  if (facts.Syntax == TPatternSyntax::Posix) {
    ApplyPosixPatterns(facts, fs);
  } else {
    ApplyWindowsPictures(facts, fs);
  }
  return fs;
}

TFormatSettings UserFormatSettings() {
  return FormatSettingsFromLocale(UserLocaleFacts());
}

}  // namespace fw
