// Linux: a FIFO where the program expects its language table or a language file is never
// waited for; the language stays English.
#include <gtest/gtest.h>

#include "i18n/language.h"
#include "support/fifo_linux.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

TEST(LanguagesLinux, AFifoAsTheTableOrAsTheLanguageFileLeavesEnglish) {
  struct Case {
    const char* what;
    const char* fifo;
  };
  const Case cases[] = {
      {"table", "Languages/LanguageCodes.csv"},
      {"language file", "Languages/German.lang.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.MakeDir("Languages");
    if (std::string(c.what) != "table")
      tree.Write("Languages/LanguageCodes.csv", "1031,German.lang.txt\r\n");
    ASSERT_TRUE(test::MakeFifo(tree.Path(c.fifo).string()));
    EXPECT_TRUE(test::EndsWithoutAWriter(tree.Path(c.fifo).string(),
                                         [&] { LoadLanguage(tree.RootText(true), 1031); }));
    EXPECT_TRUE(LanguageState().LanguageFile.empty());
    EXPECT_EQ(TranslateText(u"Confirmation"), u"Confirmation");
  }
  test::TempTree none;
  LoadLanguage(none.RootText(true), 1033);
}

}  // namespace
}  // namespace fw
