// Interface texts in other languages: language files in the "Languages" folder beside the
// program, chosen once at start-up by the user-interface language through LanguageCodes.csv,
// then looked up by TranslateText.
//
//   LanguageCodes.csv   1031,German.lang.txt        (Windows language id, file name)
//   German.lang.txt     {Confirmation}Bestätigung    ("{" English text "}" translation)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fw {

struct TLanguageState {
  std::u16string LanguagesFolder;             // the program's data folder + "Languages"
  std::vector<std::u16string> LanguageFiles;  // names ending in "lang.txt", as listed
  std::u16string LanguageFile;                // the loaded file; empty: English
  std::vector<std::u16string> LanguageLines;
};

// The largest language file (and LanguageCodes.csv) that is read. A larger one, or one that is
// not a regular file (never waited for), is one that cannot be read: the language stays English.
inline constexpr std::size_t kMaxLanguageFileBytes = 1 << 20;

// Loads the language of `uiLanguage` (a Windows language id) from the "Languages" folder of
// `programFolder` (which ends with a delimiter). Runs once, at start-up, before any other
// thread reads the state; nothing is reported when no language can be loaded.
void LoadLanguage(const std::u16string& programFolder, std::uint16_t uiLanguage);
// The program's data folder (beside the program, or where the package puts it) and the user's
// interface language.
void LoadLanguage();

// The loaded language's text for an English text, or the text itself. Safe from any thread
// once LoadLanguage has run.
std::u16string TranslateText(const std::u16string& text);

const TLanguageState& LanguageState();

}  // namespace fw
