// The POSIX locale as regional settings of the format language: the locales the test script
// generates.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/format_settings.h"

namespace fw {
namespace {

class EnvironmentLocale : public testing::Test {
 protected:
  void Use(const char* name) {
    ::setenv("LC_ALL", name, 1);
    ::unsetenv("LANGUAGE");
  }
  void TearDown() override { ::setenv("LC_ALL", "C.UTF-8", 1); }
};

TEST_F(EnvironmentLocale, GermanHasFullStopsGermanNamesAndSemicolonLists) {
  Use("de_DE.UTF-8");
  const TFormatSettings s = UserFormatSettings();
  if (s.LongMonthNames[2] == u"March") GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(s.LongMonthNames[2], u"M\u00E4rz");
  EXPECT_EQ(s.LongDayNames[0], u"Sonntag");
  EXPECT_EQ(s.DateSeparator, u'.');
  EXPECT_EQ(s.ShortDateFormat, u"dd/mm/yyyy");
  EXPECT_EQ(s.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(UserListSeparator(), u';');
  EXPECT_EQ(UserUILanguage(), 1031);
}

TEST_F(EnvironmentLocale, EnglishUnitedStatesAndTheCLocale) {
  Use("en_US.UTF-8");
  const TFormatSettings us = UserFormatSettings();
  EXPECT_EQ(us.ShortDateFormat, u"mm/dd/yyyy");
  EXPECT_EQ(us.LongTimeFormat, u"hh:nn:ss AMPM");
  EXPECT_EQ(us.TimePMString, u"PM");
  EXPECT_EQ(UserListSeparator(), u',');
  Use("C.UTF-8");
  EXPECT_EQ(UserFormatSettings().LongMonthNames[0], u"January");
  EXPECT_EQ(UserUILanguage(), 1033);
}

TEST_F(EnvironmentLocale, LanguageComesFromTheFirstVariableThatIsSet) {
  ::unsetenv("LC_ALL");
  ::setenv("LANGUAGE", "fr_FR:en", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(UserUILanguage(), 1036);
  ::unsetenv("LANGUAGE");
  EXPECT_EQ(UserUILanguage(), 1031);
  ::setenv("LC_MESSAGES", "tr_TR.UTF-8", 1);
  EXPECT_EQ(UserUILanguage(), 1055);
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "C.UTF-8", 1);
}

}  // namespace
}  // namespace fw
