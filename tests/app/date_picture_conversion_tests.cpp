/*
 * Checks the conversion of POSIX strftime patterns and Windows date/time pictures into the
 * program's format language. In that language a real date separator becomes "/" and a time
 * separator ":", both shown with the regional sign when formatting, and other literal text is
 * quoted. It also checks how a pattern's separator is found, how seconds are dropped from a time
 * format, and how format settings are built from locale facts.
 */
#include <gtest/gtest.h>

#include "app/date_picture_conversion.h"
#include "app/format_settings.h"

namespace fw {
namespace {

// One row of a conversion table: the source pattern, the separator found for the locale, whether
// it is a time pattern, and the expected result; name becomes the test's suffix.
struct PatternCase {
  const char* name;
  std::u16string pattern;
  char16_t separator;
  bool isTime;
  std::u16string converted;
};

class PosixPatterns : public testing::TestWithParam<PatternCase> {};
TEST_P(PosixPatterns, BecomeTheFormatLanguage) {
  const auto& c = GetParam();
  EXPECT_EQ(FromPosixPattern(c.pattern, c.separator, c.isTime), c.converted);
}
// The last argument names each instance after its case name.
INSTANTIATE_TEST_SUITE_P(
    Table, PosixPatterns,
    testing::Values(PatternCase{"us", u"%m/%d/%Y", u'/', false, u"mm/dd/yyyy"},
                    PatternCase{"german", u"%d.%m.%Y", u'.', false, u"dd/mm/yyyy"},
                    PatternCase{"iso", u"%Y-%m-%d", u'-', false, u"yyyy/mm/dd"},
                    PatternCase{"c_locale", u"%m/%d/%y", u'/', false, u"mm/dd/yy"},
                    // Literal text is quoted, whatever its script; only a real separator
                    // becomes a stand-in.
                    PatternCase{"letters_quoted", u"%Y\u5E74%m\u6708 de %e", u'/', false,
                                u"yyyy\"\u5E74\"mm\"\u6708\" \"de\" d"},
                    PatternCase{"japanese_time", u"%H\u6642%M\u5206%S\u79D2", u':', true,
                                u"hh\"\u6642\"nn\"\u5206\"ss\"\u79D2\""},
                    PatternCase{"other_signs_quoted", u"%d/%m/%Y, %H\"%%", u'/', false,
                                u"dd/mm/yyyy, hh'\"'%"},
                    // The fixed compositions keep their own signs, not the regional ones.
                    PatternCase{"D_in_a_dotted_locale", u"%D", u'.', false, u"mm\"/\"dd\"/\"yy"},
                    PatternCase{"unpadded", u"%-d//%-m//%y", u'/', false, u"d//m//yy"},
                    PatternCase{"century_and_year", u"%OC%Oy %b %Od", u'/', false, u"yyyy mmm dd"},
                    PatternCase{"ampm_first", u"%p %I:%M:%S %Z", u':', true, u"AMPM hh:nn:ss "},
                    // A 24-hour hour with an AM/PM after it: the language would make that a
                    // 12-hour clock, so the AM/PM is left out.
                    PatternCase{"ampm_after_24_hours", u"%OH:%OM:%OS %p", u':', true, u"hh:nn:ss "},
                    PatternCase{"time24", u"%H:%M:%S", u':', true, u"hh:nn:ss"},
                    PatternCase{"time12", u"%I:%M:%S %p", u':', true, u"hh:nn:ss AMPM"},
                    PatternCase{"r", u"%r", u':', true, u"hh:nn:ss AMPM"},
                    PatternCase{"modifiers", u"%OH.%EM", u'.', true, u"hh:nn"}),
    [](const auto& p) { return std::string(p.param.name); });

class WindowsPictures : public testing::TestWithParam<PatternCase> {};
TEST_P(WindowsPictures, BecomeTheFormatLanguage) {
  const auto& c = GetParam();
  EXPECT_EQ(FromWindowsPicture(c.pattern, c.separator, c.isTime), c.converted);
}
// Windows M maps to m, minutes mm to nn, tt to AMPM, quoted text to double quotes and a single y
// to yy.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsPictures,
    testing::Values(
        PatternCase{"us_short", u"M/d/yyyy", u'/', false, u"m/d/yyyy"},
        PatternCase{"german_short", u"dd.MM.yyyy", u'.', false, u"dd/mm/yyyy"},
        PatternCase{"us_long", u"dddd, MMMM d, yyyy", u'/', false, u"dddd, mmmm d, yyyy"},
        PatternCase{"quoted", u"d 'de' MMMM 'de' yyyy", u'/', false, u"d \"de\" mmmm \"de\" yyyy"},
        PatternCase{"time12", u"h:mm:ss tt", u':', true, u"h:nn:ss AMPM"},
        PatternCase{"time24", u"HH:mm:ss", u':', true, u"hh:nn:ss"},
        PatternCase{"era", u"gg y", u'/', false, u"gg yy"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RegionalFormats, SeparatorAndShortTime) {
  // The sign between the first two fields is the separator; with no such sign, as in %D, the
  // second argument is returned.
  EXPECT_EQ(PosixPatternSeparator(u"%d.%m.%Y", u'/'), u'.');
  EXPECT_EQ(PosixPatternSeparator(u"%D", u'/'), u'/');
  // Letters of any script are words, not separators; a sign counts only between two fields.
  EXPECT_EQ(PosixPatternSeparator(u"%Y\u5E74%m\u6708%d\u65E5", u'/'), u'/');
  EXPECT_EQ(PosixPatternSeparator(u"%H\uC2DC %M\uBD84 %S\uCD08", u':'), u':');
  // A space and a comma with a space give no separator here, so the fallback '/' is returned.
  EXPECT_EQ(PosixPatternSeparator(u"%d %b, %Y", u'/'), u'/');
  EXPECT_EQ(PosixPatternSeparator(u"%Y-%m-%d", u'/'), u'-');
  // The O modifier is passed over, so the ':' between hour and minute is found and wins over the
  // fallback '.'.
  EXPECT_EQ(PosixPatternSeparator(u"%OI:%OM", u'.'), u':');
  // WithoutSeconds drops ss together with the ':' before it or the quoted text after it; an s
  // inside quotes is not a field, and a format without seconds comes back unchanged.
  EXPECT_EQ(WithoutSeconds(u"hh\"\u6642\"nn\"\u5206\"ss\"\u79D2\""), u"hh\"\u6642\"nn\"\u5206\"");
  EXPECT_EQ(WithoutSeconds(u"\"s\"hh:nn:ss"), u"\"s\"hh:nn");
  EXPECT_EQ(WithoutSeconds(u"hh:nn:ss AMPM"), u"hh:nn AMPM");
  EXPECT_EQ(WithoutSeconds(u"hh:nn"), u"hh:nn");
}

// gd_GB, hy_AM and sm_WS have no time pattern: the format keeps a default, never the empty
// format (which is "c", date and time again).
TEST(RegionalFormats, ALocaleWithoutATimePatternKeepsADefault) {
  // Only the short date is given, so the time formats come out as the defaults.
  TLocaleFacts facts;
  facts.ShortDate = u"%d/%m/%y";
  const TFormatSettings s = FormatSettingsFromLocale(facts);
  EXPECT_EQ(s.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(s.ShortTimeFormat, u"hh:nn");
  EXPECT_EQ(s.ShortDateFormat, u"dd/mm/yy");
  facts.ShortDate.clear();
  // With no short date either, the date format falls back to m/d/yyyy.
  EXPECT_EQ(FormatSettingsFromLocale(facts).ShortDateFormat, u"m/d/yyyy");
}

TEST(RegionalFormats, TheUsersSettingsAreComplete) {
  // Reads the machine's own locale, so only completeness is checked, not particular names.
  const TFormatSettings s = UserFormatSettings();
  for (const auto& m : s.LongMonthNames)
    EXPECT_FALSE(m.empty());
  for (const auto& d : s.ShortDayNames)
    EXPECT_FALSE(d.empty());
  EXPECT_NE(s.DateSeparator, 0);
  EXPECT_FALSE(s.ShortDateFormat.empty());
  EXPECT_FALSE(s.LongTimeFormat.empty());
  const TLocalTime now = LocalTimeNow();
  // LocalTimeNow reads the real clock; the lower bounds only rule out an unset or zeroed result.
  EXPECT_GE(now.Year, 2024);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
}

}  // namespace
}  // namespace fw
