/*
 * Picks the language file once and keeps it in a global state, then answers translations from that
 * file's lines. LoadLanguage builds a fresh state and moves it into g_state on every exit. A
 * missing folder, table, entry or file therefore leaves a state whose LanguageFile is empty, which
 * TranslateText reads as English.
 */
#include "i18n/language.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/locale_info.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw {
namespace {

TLanguageState g_state;

bool EndsWithLangTxt(const std::u16string& name) {
  static const std::u16string kSuffix = u"lang.txt";
  // The system's own listing matches names without regard to letter case.
  return name.size() >= kSuffix.size() &&
         SameTextAscii(std::u16string_view(name).substr(name.size() - kSuffix.size()), kSuffix);
}

}  // namespace

void LoadLanguage(const std::u16string& programFolder, std::uint16_t uiLanguage) {
  TLanguageState state;
  state.LanguagesFolder = IncludeTrailingPathDelimiter(programFolder) + u"Languages";
  if (!DirectoryExists(state.LanguagesFolder)) {
    g_state = std::move(state);
    return;
  }
  for (auto& name : ListFiles(state.LanguagesFolder)) {
    if (EndsWithLangTxt(name)) state.LanguageFiles.push_back(std::move(name));
  }
  const std::u16string folder = IncludeTrailingPathDelimiter(state.LanguagesFolder);
  std::u16string fileName;
  const std::u16string table = folder + u"LanguageCodes.csv";
  if (FileExists(table)) {
    // The id is matched as decimal text against the trimmed first field: 1031 finds
    // "1031,German.lang.txt" and wants "German.lang.txt".
    const std::u16string code = IntToU16(uiLanguage);
    std::vector<std::u16string> lines;
    try {
      lines = SplitLines(DecodeByMarkOrAnsi(ReadRegularFile(table, kMaxLanguageFileBytes)));
    } catch (const Exception&) {
      // A table that cannot be read is an empty one.
    }
    std::u16string wanted;
    for (const auto& line : lines) {
      const std::size_t comma = line.find(u',');
      if (comma == std::u16string::npos) continue;
      if (TrimControlAndSpace(std::u16string_view(line).substr(0, comma)) == code) {
        wanted = TrimControlAndSpace(std::u16string_view(line).substr(comma + 1));
        break;
      }
    }
    // The wanted name must be one of the listed files, matched without regard to letter case, so a
    // table entry for an absent file leaves fileName empty.
    for (const auto& name : state.LanguageFiles) {
      if (SameTextAscii(name, wanted)) {
        fileName = name;
        break;
      }
    }
  }
  const std::u16string file = folder + fileName;
  if (fileName.empty() || !FileExists(file)) {
    g_state = std::move(state);
    return;
  }
  try {
    state.LanguageLines = SplitLines(DecodeUtf8Text(ReadRegularFile(file, kMaxLanguageFileBytes)));
    // LanguageFile is set only after the lines have decoded, so a throw leaves it empty.
    state.LanguageFile = file;
  } catch (const Exception&) {
    state.LanguageLines.clear();  // unreadable: English it stays
  }
  g_state = std::move(state);
}

void LoadLanguage() {
  LoadLanguage(ProgramDataFolder(), UserUILanguage());
}

std::u16string TranslateText(const std::u16string& text) {
  if (g_state.LanguageFile.empty()) return text;
  const std::u16string key = u"{" + text + u"}";
  for (const auto& line : g_state.LanguageLines) {
    // The first line that begins with the braced text wins, so a later line with the same key is
    // never used; a key followed by nothing gives the English text back.
    if (line.compare(0, key.size(), key) != 0) continue;
    // Everything after the line's first "}" is the translation.
    const std::u16string rest = line.substr(line.find(u'}') + 1);
    return rest.empty() ? text : rest;
  }
  return text;
}

const TLanguageState& LanguageState() {
  return g_state;
}

}  // namespace fw
