// The table of Windows language ids, for the POSIX locale names of Linux.
#include <cctype>
#include <cstring>

#include "platform/locale_info.h"

namespace fw {

namespace {

// Pairs a locale name with its Windows language id.
struct LanguageId {
  const char* name;  // "de_AT", or "de" for the language's default
  std::uint16_t id;
};

// The first entry of a language is its default.
constexpr LanguageId kLanguageIds[] = {
    {"en_US", 1033},  {"en_GB", 2057}, {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},
    {"en_IE", 6153},  {"en_ZA", 7177}, {"en_IN", 16393}, {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103}, {"de_LI", 5127},  {"fr_FR", 1036},  {"fr_BE", 2060},
    {"fr_CA", 3084},  {"fr_CH", 4108}, {"fr_LU", 5132},  {"es_ES", 3082},  {"es_MX", 2058},
    {"es_AR", 11274}, {"es_CO", 9226}, {"es_CL", 13322}, {"es_PE", 10250}, {"es_VE", 8202},
    {"es_US", 21514}, {"it_IT", 1040}, {"it_CH", 2064},  {"pt_BR", 1046},  {"pt_PT", 2070},
    {"nl_NL", 1043},  {"nl_BE", 2067}, {"tr_TR", 1055},  {"ru_RU", 1049},  {"uk_UA", 1058},
    {"pl_PL", 1045},  {"cs_CZ", 1029}, {"sk_SK", 1051},  {"hu_HU", 1038},  {"ro_RO", 1048},
    {"bg_BG", 1026},  {"el_GR", 1032}, {"sv_SE", 1053},  {"sv_FI", 2077},  {"da_DK", 1030},
    {"nb_NO", 1044},  {"nn_NO", 2068}, {"fi_FI", 1035},  {"et_EE", 1061},  {"lv_LV", 1062},
    {"lt_LT", 1063},  {"sl_SI", 1060}, {"hr_HR", 1050},  {"sr_RS", 9242},  {"ca_ES", 1027},
    {"eu_ES", 1069},  {"gl_ES", 1110}, {"ja_JP", 1041},  {"ko_KR", 1042},  {"zh_CN", 2052},
    {"zh_TW", 1028},  {"zh_HK", 3076}, {"zh_SG", 4100},  {"ar_SA", 1025},  {"ar_EG", 3073},
    {"he_IL", 1037},  {"fa_IR", 1065}, {"hi_IN", 1081},  {"th_TH", 1054},  {"vi_VN", 1066},
    {"id_ID", 1057},  {"ms_MY", 1086}, {"is_IS", 1039},  {"ga_IE", 2108},  {"sq_AL", 1052},
    {"mk_MK", 1071},  {"be_BY", 1059}, {"kk_KZ", 1087},  {"az_AZ", 1068},  {"ka_GE", 1079},
    {"hy_AM", 1067},  {"af_ZA", 1078}, {"sw_KE", 1089},  {"bn_IN", 1093},  {"ta_IN", 1097},
};

}  // namespace

std::uint16_t LanguageIdOfLocaleName(const std::string& localeName) {
  // "de_AT.UTF-8@euro" -> language "de", territory "AT"
  std::string name = localeName.substr(0, localeName.find_first_of(".@"));
  // The language is the text up to the first "_" or "-", lower-cased, and the territory is the
  // text after it, upper-cased: "FR-ca" gives "fr" and "CA".
  std::string language = name.substr(0, name.find_first_of("_-"));
  for (auto& c : language)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string territory;
  if (const std::size_t sep = name.find_first_of("_-"); sep != std::string::npos) {
    territory = name.substr(sep + 1);
    for (auto& c : territory)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // An exact match comes first, so "fr_CA" gives 3084. A bare "fr" becomes "fr_", which matches no
  // entry and goes on to the second pass.
  const std::string full = language + "_" + territory;
  for (const auto& entry : kLanguageIds) {
    if (full == entry.name) return entry.id;
  }
  // The second pass takes the first entry whose name is the language followed by "_". Because each
  // language's default comes first in the table, "de_XX" and "de" both give 1031 from "de_DE".
  for (const auto& entry : kLanguageIds) {
    if (std::strncmp(entry.name, language.c_str(), language.size()) == 0 &&
        entry.name[language.size()] == '_' && !language.empty()) {
      return entry.id;
    }
  }
  // This covers names whose language is not in the table. "C" becomes "c", and no entry starts
  // with "c_", so "C" ends here.
  return 1033;
}

}  // namespace fw
