// Language files in a temporary program folder.
#include <gtest/gtest.h>

#include "i18n/language.h"
#include "platform/files.h"
#include "platform/locale_info.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::Bytes;
using test::TempTree;

// Each test gets a fresh temporary program folder holding an empty Languages folder. Load passes
// its root text, which ends with a delimiter: the expected path built below appends "Languages" to
// it directly.
class Languages : public testing::Test {
 protected:
  void SetUp() override { tree.MakeDir("Languages"); }
  // The loaded language is global state, so after each test a load from a folder that does not
  // exist keeps the table of one test out of the next.
  void TearDown() override { LoadLanguage(tree.RootText(true) + u"nowhere", 1033); }
  void Load(std::uint16_t id) { LoadLanguage(tree.RootText(true), id); }

  TempTree tree;
};

TEST_F(Languages, WithoutTheFolderEveryTextStaysEnglish) {
  TempTree empty;
  // The Languages folder exists only in tree, not in empty, so this load finds no table at all.
  LoadLanguage(empty.RootText(true), 1031);
  EXPECT_EQ(TranslateText(u"Confirmation"), u"Confirmation");
  EXPECT_TRUE(LanguageState().LanguageFile.empty());
}

TEST_F(Languages, TableWithSpacesAndOtherLetterCaseFindsTheFile) {
  // Blanks around the id and the file name are trimmed, and the lower-case " german.lang.txt "
  // still finds German.lang.txt on disk.
  tree.Write("Languages/LanguageCodes.csv",
             "1033,English.lang.txt\r\n 1031 , german.lang.txt \r\n");
  // The file opens with three marker bytes that must not end up in the first key. It has a first
  // line with no braces, and its lines end in CRLF, LF and a lone CR.
  tree.Write("Languages/German.lang.txt",
             "\xEF\xBB\xBF"
             "German\r\n{Confirmation}Best\xC3\xA4tigung\r\n{Yes}Ja\n{No}Nein\r");
  tree.Write("Languages/French.lang.txt", "{Yes}Oui\r\n");
  Load(1031);
  // LanguageFile holds the spelling found on disk, not the lower-case spelling from the table.
  EXPECT_EQ(LanguageState().LanguageFile,
            tree.RootText(true) + u"Languages" + PathDelimiter() + u"German.lang.txt");
  EXPECT_EQ(LanguageState().LanguageFiles.size(), 2u);
  // The UTF-8 bytes in the file come back as the matching UTF-16 text.
  EXPECT_EQ(TranslateText(u"Confirmation"), u"Best\u00E4tigung");
  EXPECT_EQ(TranslateText(u"Yes"), u"Ja");
  EXPECT_EQ(TranslateText(u"No"), u"Nein");
  // A key with no line is returned unchanged.
  EXPECT_EQ(TranslateText(u"Missing"), u"Missing");
}

TEST_F(Languages, NoMatchingLineOrAMissingFileLoadsNothing) {
  tree.Write("Languages/LanguageCodes.csv", "1031,German.lang.txt\r\n1036,French.lang.txt\r\n");
  tree.Write("Languages/German.lang.txt", "{Yes}Ja\r\n");
  // 1055 has no row in the table, so nothing is loaded and the key comes back as it was given.
  Load(1055);
  EXPECT_EQ(TranslateText(u"Yes"), u"Yes");
  Load(1036);  // named, but not in the folder
  EXPECT_EQ(TranslateText(u"Yes"), u"Yes");
  // A failed load leaves no file name either, not just no translations.
  EXPECT_TRUE(LanguageState().LanguageFile.empty());
}

TEST_F(Languages, LookupRules) {
  tree.Write("Languages/LanguageCodes.csv", "1055,Turkish.lang.txt\r\n");
  // Each line is {key}value, and the key ends at the first closing brace. This file also holds an
  // empty value, a key that appears twice, a key with a second brace, the empty key and a value
  // padded with blanks.
  tree.Write("Languages/Turkish.lang.txt",
             "{OK}\r\n{Ok}Tamam\r\n{Yes}Evet\r\n{Yes}Second\r\n{a}b}c\r\n{}empty key\r\n"
             "{Spaced} ba\xC5\x9F \r\n");
  Load(1055);
  // An empty value gives no translation, so the key itself comes back.
  EXPECT_EQ(TranslateText(u"OK"), u"OK");     // nothing after the brace
  EXPECT_EQ(TranslateText(u"Ok"), u"Tamam");  // keys are case-sensitive
  EXPECT_EQ(TranslateText(u"Yes"), u"Evet");  // the first line counts
  EXPECT_EQ(TranslateText(u"a"), u"b}c");     // everything after the first "}"
  // "{}" on its own defines the empty key, so even the empty text is translated.
  EXPECT_EQ(TranslateText(u""), u"empty key");
  // The blanks at both ends of the value are kept, unlike the trimmed fields of the table.
  EXPECT_EQ(TranslateText(u"Spaced"), u" ba\u015F ");
}

// The file name holds a non-ASCII letter and is written to disk as UTF-8. The table that names it
// is read first as UTF-16 and then as single-byte code-page text, and both must lead to that file.
TEST_F(Languages, TableInUtf16AndInTheAnsiCodePage) {
  tree.Write(
      "Languages/Fran\xC3\xA7"
      "ais.lang.txt",
      "{Yes}Oui\r\n");
  // A std::string built from a literal stops at the first zero byte, so the UTF-16 bytes go
  // through Bytes. The single row has no line break after it.
  const std::string utf16 = Bytes(
                                "\xFF\xFE"
                                "1\0"
                                "0\0"
                                "3\0"
                                "6\0"
                                ",\0") +
                            Bytes("F\0r\0a\0n\0\xE7\0a\0i\0s\0.\0l\0a\0n\0g\0.\0t\0x\0t\0");
  tree.Write("Languages/LanguageCodes.csv", utf16);
  Load(1036);
  EXPECT_EQ(TranslateText(u"Yes"), u"Oui");
  // The same table is rewritten with one byte per character, and the repeated load must still find
  // the file.
  tree.Write("Languages/LanguageCodes.csv",
             "1036,Fran\xE7"
             "ais.lang.txt\r\n");
  Load(1036);
  EXPECT_EQ(TranslateText(u"Yes"), u"Oui");
}

// Only the language and country before any dot or at-sign count. A bare "de" gives the same id as
// de_DE, while C, POSIX and unknown names fall back to 1033.
TEST(LanguageIds, PosixLocaleNamesMapToWindowsIds) {
  EXPECT_EQ(LanguageIdOfLocaleName("de_DE.UTF-8"), 1031);
  EXPECT_EQ(LanguageIdOfLocaleName("de_AT"), 3079);
  EXPECT_EQ(LanguageIdOfLocaleName("de"), 1031);
  EXPECT_EQ(LanguageIdOfLocaleName("fr_CA.UTF-8@euro"), 3084);
  EXPECT_EQ(LanguageIdOfLocaleName("tr_TR.utf8"), 1055);
  EXPECT_EQ(LanguageIdOfLocaleName("es_ES"), 3082);
  EXPECT_EQ(LanguageIdOfLocaleName("C"), 1033);
  EXPECT_EQ(LanguageIdOfLocaleName("POSIX"), 1033);
  EXPECT_EQ(LanguageIdOfLocaleName("xx_YY"), 1033);
}

// The files the program ships: every text the program passes to TranslateText has a line.
TEST(ShippedLanguages, EachLanguageTranslatesEveryKey) {
  // Loads the resources shipped in the source tree. 1031 must give the expected German text for
  // one key before the full sweep starts.
  LoadLanguage(test::TestPath(FW_SOURCE_RESOURCES), 1031);
  ASSERT_FALSE(LanguageState().LanguageFile.empty());
  EXPECT_EQ(TranslateText(u"Restart Application?"), u"Anwendung neu starten?");
  // Each listed id must have a row in the shipped table and a file that loads, and that file needs
  // a line for every key below.
  for (const int id : {1031, 3079, 1036, 3084, 3082, 1034, 1055}) {
    LoadLanguage(test::TestPath(FW_SOURCE_RESOURCES), static_cast<std::uint16_t>(id));
    ASSERT_FALSE(LanguageState().LanguageFile.empty()) << id;
    for (const char16_t* key : {u"ERROR",
                                u"Restart Application?",
                                u"Confirmation",
                                u"Yes",
                                u"No",
                                u"OK",
                                u"Info",
                                u"IMPORTANT",
                                u"UPDATE AVAILABLE",
                                u"Click to download",
                                u"feedback",
                                u"I like it!",
                                u"I dislike it!",
                                u"We would really appreciate your feedback.",
                                u"What did you like or dislike?",
                                u"Include my e-mail:",
                                u"Send",
                                u"Failure",
                                u"Invalid e-mail address!",
                                u"Success",
                                u"Your feedback is received.",
                                u"Thank you!",
                                u"Something went wrong. Your feedback could not be delivered.",
                                u"Please try again later.",
                                u"About %s",
                                u"Acknowledgements...",
                                u"How to uninstall...",
                                u"License...",
                                u"License",
                                u"File not found!",
                                u"Watching %d folders",
                                u"Watching 1 folder",
                                u"Watching the folder and its subfolders",
                                u"(ready in %d ms)",
                                u", 1 folder left out by the patterns",
                                u", %d folders left out by the patterns"}) {
      bool found = false;
      for (const auto& line : LanguageState().LanguageLines) {
        // This checks only that some raw line begins with {key}, so a line with an empty value
        // also passes.
        found = found || line.rfind(u"{" + std::u16string(key) + u"}", 0) == 0;
      }
      EXPECT_TRUE(found) << id << " lacks a line for a key";
    }
  }
  // The load from an empty path comes last, so the shipped language loaded here is not left behind
  // for later tests.
  LoadLanguage(u"", 1033);
}

}  // namespace
}  // namespace fw
