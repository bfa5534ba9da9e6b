/*
 * Turns the environment's POSIX locale into a "language-COUNTRY" code. Each part is checked for
 * length and letter case, and the result falls back to "en-US" or "xx".
 */
#include <cstdlib>

#include "platform/locale_code.h"
#include "platform/text.h"

namespace fw {
namespace {

// This is true only for a non-empty string with every character in from..to, so an empty language
// or country part fails.
bool AllOf(const std::string& s, char from, char to) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < from || c > to) return false;
  }
  return true;
}

}  // namespace

std::u16string LocaleCodeOfName(const std::string& name) {
  if (name.empty()) return u"en-US";
  // Drops the codeset and modifier: "de_DE.UTF-8@euro" becomes "de_DE".
  const std::string base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return u"en-US";
  const std::size_t underscore = base.find('_');
  if (underscore == std::string::npos) return u"xx";
  const std::string language = base.substr(0, underscore), country = base.substr(underscore + 1);
  // "de_de" gives "xx" because the country must be upper case, while "deu_DE" passes with a
  // three-letter language.
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, 'a', 'z') ||
      country.size() != 2 || !AllOf(country, 'A', 'Z')) {
    return u"xx";
  }
  return AsciiToUtf16(language + "-" + country);
}

std::u16string UserLocaleCode() {
  try {
    // The first non-empty variable wins; a variable that is set but empty is skipped.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != 0) return LocaleCodeOfName(value);
    }
    return u"en-US";
  } catch (...) {
    return u"xx";
  }
}

}  // namespace fw
