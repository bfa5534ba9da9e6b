// The user's locale as an ISO 639 language and ISO 3166 country code joined by "-" ("en-US"),
// for the maker's update check; "xx" when it cannot be formed.
//
// Windows: the thread locale (1033 when GetThreadLocale gives 0), if EnumSystemLocalesW lists
// it, with LOCALE_SISO639LANGNAME and LOCALE_SISO3166CTRYNAME. Linux: the regional locale of the
// environment (LC_ALL, LC_TIME, LANG in that order); "C" and "POSIX" stand for en-US, as the
// thread locale 0 does on Windows.
#pragma once

#include <string>

namespace fw {

// Never throws.
std::u16string UserLocaleCode();

// Linux: the code of a POSIX locale name ("de_DE.UTF-8" gives "de-DE").
std::u16string LocaleCodeOfName(const std::string& name);

}  // namespace fw
