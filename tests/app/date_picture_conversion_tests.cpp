#include <gtest/gtest.h>

#include "app/date_picture_conversion.h"
#include "app/format_settings.h"

namespace fw {
namespace {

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
INSTANTIATE_TEST_SUITE_P(
    Table, PosixPatterns,
    testing::Values(PatternCase{"us", u"%m/%d/%Y", u'/', false, u"mm/dd/yyyy"},
                    PatternCase{"german", u"%d.%m.%Y", u'.', false, u"dd/mm/yyyy"},
                    PatternCase{"iso", u"%Y-%m-%d", u'-', false, u"yyyy/mm/dd"},
                    PatternCase{"c_locale", u"%m/%d/%y", u'/', false, u"mm/dd/yy"},
                    PatternCase{"letters_quoted", u"%Y\u5E74%m\u6708 de %e", u'/', false,
                                u"yyyy\u5E74mm\u6708 \"d\"\"e\" d"},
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
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsPictures,
    testing::Values(PatternCase{"us_short", u"M/d/yyyy", u'/', false, u"m/d/yyyy"},
                    PatternCase{"german_short", u"dd.MM.yyyy", u'.', false, u"dd/mm/yyyy"},
                    PatternCase{"us_long", u"dddd, MMMM d, yyyy", u'/', false,
                                u"dddd, mmmm d, yyyy"},
                    PatternCase{"quoted", u"d 'de' MMMM 'de' yyyy", u'/', false,
                                u"d \"d\"\"e\" mmmm \"d\"\"e\" yyyy"},
                    PatternCase{"time12", u"h:mm:ss tt", u':', true, u"h:nn:ss AMPM"},
                    PatternCase{"time24", u"HH:mm:ss", u':', true, u"hh:nn:ss"},
                    PatternCase{"era", u"gg y", u'/', false, u"gg yy"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RegionalFormats, SeparatorAndShortTime) {
  EXPECT_EQ(PosixPatternSeparator(u"%d.%m.%Y", u'/'), u'.');
  EXPECT_EQ(PosixPatternSeparator(u"%D", u'/'), u'/');
  EXPECT_EQ(WithoutSeconds(u"hh:nn:ss AMPM"), u"hh:nn AMPM");
  EXPECT_EQ(WithoutSeconds(u"hh:nn"), u"hh:nn");
}

TEST(RegionalFormats, TheUsersSettingsAreComplete) {
  const TFormatSettings s = UserFormatSettings();
  for (const auto& m : s.LongMonthNames)
    EXPECT_FALSE(m.empty());
  for (const auto& d : s.ShortDayNames)
    EXPECT_FALSE(d.empty());
  EXPECT_NE(s.DateSeparator, 0);
  EXPECT_FALSE(s.ShortDateFormat.empty());
  EXPECT_FALSE(s.LongTimeFormat.empty());
  const TLocalTime now = LocalTimeNow();
  EXPECT_GE(now.Year, 2024);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
}

}  // namespace
}  // namespace fw
