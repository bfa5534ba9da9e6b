// The POSIX locale as regional settings of the format language: the locales the test script
// generates.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "platform/locale_info.h"
#include "platform/text.h"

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

// --- The conversion of the locale's own patterns, checked against strftime.

// strftime's pattern as the format language can show it: alternative digits and eras (E, O),
// space padding ("%e", "%k", "%l" become unpadded), time zones and week numbers (left out) are
// beyond the language. An AM/PM after a 24-hour hour is left out as the conversion leaves it out.
std::string Reference(const std::string& p) {
  std::string out;
  bool twentyFour = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%' || i + 1 >= p.size()) {
      out += p[i];
      continue;
    }
    std::string flags;
    std::size_t j = i + 1;
    while (j < p.size() && std::strchr("-_0^#123456789", p[j]) != nullptr)
      flags += p[j++];
    while (j < p.size() && (p[j] == 'E' || p[j] == 'O'))
      ++j;
    if (j >= p.size()) break;
    const char c = p[j];
    i = j;
    if (c == 'H' || c == 'k') twentyFour = true;
    if (c == 'I' || c == 'l') twentyFour = false;
    if (std::strchr("emd", c) != nullptr && (c == 'e' || flags.find('-') != std::string::npos)) {
      out += c == 'm' ? "%-m" : "%-d";
    } else if (c == 'k' || c == 'l' ||
               ((c == 'H' || c == 'I' || c == 'M' || c == 'S') &&
                flags.find('-') != std::string::npos)) {
      out += std::string("%-") + (c == 'k' ? 'H' : c == 'l' ? 'I' : c);
    } else if (c == 'C' && p.compare(j + 1, 2, "%y") == 0) {
      out += "%Y";
      i = j + 2;
    } else if (c == 'C' && p.compare(j + 1, 3, "%Oy") == 0) {
      out += "%Y";
      i = j + 3;
    } else if ((c == 'p' || c == 'P') && twentyFour) {
      continue;
    } else if (std::strchr("dmyYGbhBaAHIMSpPDFTRrnt%", c) != nullptr) {
      out += '%';
      out += c;
    }
  }
  return out;
}

std::vector<std::string> LocalesToCompare() {
  // scripts/check-locales.sh names every locale it generated; the CI has these.
  std::vector<std::string> names;
  const char* listed = std::getenv("FW_STRFTIME_LOCALES");
  std::string all = listed != nullptr && *listed != 0
                        ? listed
                        : "C.UTF-8 de_DE.UTF-8 en_US.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8 ja_JP.UTF-8 "
                          "ko_KR.UTF-8 zh_CN.UTF-8 zh_HK.UTF-8 ta_IN te_IN shn_MM";
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = std::min(all.find_first_of(" ,\n", at), all.size());
    if (end > at) names.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::u16string Strftime(const std::string& pattern, const std::tm& tm, locale_t loc) {
  if (pattern.empty()) return {};
  char buf[512];
  const std::size_t n = ::strftime_l(buf, sizeof buf, pattern.c_str(), &tm, loc);
  return Utf8ToUtf16(std::string_view(buf, n));
}

// For every locale at hand: the short date and the long time that the program makes of the
// locale's patterns show exactly what strftime shows for them, at times of both halves of the
// day and dates with one-digit days and months; and the separators are signs, never letters.
TEST_F(EnvironmentLocale, ConvertedPatternsShowWhatStrftimeShows) {
  const int times[][6] = {{2026, 12, 13, 2, 54, 31},
                          {2005, 1, 5, 14, 5, 9},
                          {2026, 6, 30, 0, 0, 0},
                          {2026, 6, 30, 12, 30, 7}};
  int compared = 0;
  for (const std::string& name : LocalesToCompare()) {
    locale_t loc = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (loc == nullptr) continue;  // not generated on this machine
    Use(name.c_str());
    const TLocaleFacts facts = UserLocaleFacts();
    const TFormatSettings s = FormatSettingsFromLocale(facts);
    const std::string date = Utf16ToUtf8(facts.ShortDate);
    std::string time = Utf16ToUtf8(facts.LongTime.empty() ? facts.TimeAmPm : facts.LongTime);
    if (time == "%r") time = Utf16ToUtf8(facts.TimeAmPm);
    for (const char16_t separator : {s.DateSeparator, s.TimeSeparator}) {
      EXPECT_TRUE(separator > u' ' && separator < 0x7F && !std::isalnum(separator))
          << name << ": separator U+" << std::hex << static_cast<int>(separator);
    }
    for (const auto& v : times) {
      std::tm tm{};
      tm.tm_year = v[0] - 1900;
      tm.tm_mon = v[1] - 1;
      tm.tm_mday = v[2];
      tm.tm_hour = v[3];
      tm.tm_min = v[4];
      tm.tm_sec = v[5];
      ::timegm(&tm);  // the day of the week
      const TLocalTime t{v[0], v[1], v[2], v[3], v[4], v[5], 0, tm.tm_wday};
      // A locale without a pattern keeps the default one, never an empty format ("c").
      EXPECT_FALSE(s.ShortDateFormat.empty() || s.LongTimeFormat.empty()) << name;
      if (!date.empty()) {
        EXPECT_EQ(Utf16ToUtf8(FormatDateTime(s.ShortDateFormat, t, s)),
                  Utf16ToUtf8(Strftime(Reference(date), tm, loc)))
            << name << ": \"" << date << "\" as " << Utf16ToUtf8(s.ShortDateFormat);
      }
      if (!time.empty()) {
        EXPECT_EQ(Utf16ToUtf8(FormatDateTime(s.LongTimeFormat, t, s)),
                  Utf16ToUtf8(Strftime(Reference(time), tm, loc)))
            << name << ": \"" << time << "\" as " << Utf16ToUtf8(s.LongTimeFormat);
      }
    }
    ::freelocale(loc);
    ++compared;
  }
  if (compared <= 1) GTEST_SKIP() << "no locale but C.UTF-8 is generated here";
  std::cout << compared << " locales compared\n";
}

}  // namespace
}  // namespace fw
