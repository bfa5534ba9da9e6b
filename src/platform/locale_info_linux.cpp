// Regional settings from the POSIX locale of the environment.
#include <iconv.h>
#include <langinfo.h>
#include <sys/time.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/locale_info.h"
#include "platform/text.h"

namespace fw {
namespace {

// A locale for one category, from the environment; the C locale when the named one is not
// installed.
locale_t EnvironmentLocale(int mask) {
  locale_t loc = ::newlocale(mask, "", nullptr);
  return loc != nullptr ? loc : ::newlocale(mask, "C", nullptr);
}

// Text of the locale's own character set, as UTF-16.
std::u16string Decode(const char* text, locale_t loc) {
  const char* codeset = ::nl_langinfo_l(CODESET, loc);
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 ||
      std::strcmp(codeset, "ANSI_X3.4-1968") == 0) {
    return Utf8ToUtf16(text);
  }
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  // iconv_open's failure value is (iconv_t)-1.
  const auto failed = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  if (cd == failed) return Utf8ToUtf16(text);
  std::string in(text), out(in.size() * 4 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
  ::iconv_close(cd);
  out.resize(out.size() - outLeft);
  return Utf8ToUtf16(out);
}

std::u16string Info(nl_item item, locale_t loc) {
  return Decode(::nl_langinfo_l(item, loc), loc);
}

}  // namespace

TLocaleFacts UserLocaleFacts() {
  TLocaleFacts facts;
  facts.Syntax = TPatternSyntax::Posix;
  locale_t loc = EnvironmentLocale(LC_TIME_MASK | LC_CTYPE_MASK);
  if (loc == nullptr) return facts;
  for (int i = 0; i < 12; ++i) {
    facts.ShortMonthNames[i] = Info(static_cast<nl_item>(ABMON_1 + i), loc);
    facts.LongMonthNames[i] = Info(static_cast<nl_item>(MON_1 + i), loc);
  }
  for (int i = 0; i < 7; ++i) {
    facts.ShortDayNames[i] = Info(static_cast<nl_item>(ABDAY_1 + i), loc);
    facts.LongDayNames[i] = Info(static_cast<nl_item>(DAY_1 + i), loc);
  }
  facts.AMString = Info(AM_STR, loc);
  facts.PMString = Info(PM_STR, loc);
  facts.ShortDate = Info(D_FMT, loc);
  facts.LongTime = Info(T_FMT, loc);
  facts.TimeAmPm = Info(T_FMT_AMPM, loc);
  ::freelocale(loc);
  return facts;
}

char16_t UserListSeparator() {
  locale_t loc = EnvironmentLocale(LC_NUMERIC_MASK);
  if (loc == nullptr) return u',';
  // Where the decimal sign is a comma, lists are separated by semicolons.
  const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
  const char16_t sep = (radix != nullptr && std::strcmp(radix, ",") == 0) ? u';' : u',';
  ::freelocale(loc);
  return sep;
}

std::uint16_t UserUILanguage() {
  // LANGUAGE is a list ("de_DE:en"); the first entry counts.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = ::getenv(name);
    if (value == nullptr || *value == 0) continue;
    std::string first(value);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return LanguageIdOfLocaleName(first);
  }
  return 1033;
}

TLocalTime LocalTimeNow() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  ::localtime_r(&ts.tv_sec, &t);
  TLocalTime lt;
  lt.Year = t.tm_year + 1900;
  lt.Month = t.tm_mon + 1;
  lt.Day = t.tm_mday;
  lt.Hour = t.tm_hour;
  lt.Minute = t.tm_min;
  lt.Second = t.tm_sec;
  lt.Millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  lt.DayOfWeek = t.tm_wday;
  lt.EpochMs = static_cast<long long>(ts.tv_sec) * 1000 + lt.Millisecond;
  lt.UtcOffsetMinutes = static_cast<int>(t.tm_gmtoff / 60);
  return lt;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  return Windows1252ToUtf16(bytes);
}

}  // namespace fw
