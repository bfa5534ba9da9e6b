/*
 * Checks the text helpers used for log files: QuoteField through a table of values and separators,
 * IsFolderWritable through its probe file chk.tmp, and AppendLineToFile with CreateEmptyFile for
 * the bytes written. Each test works in its own TempTree.
 */
#include <gtest/gtest.h>

#include "app/text_files.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

// One row of the QuoteField table; name becomes the test's suffix, so it may hold only letters,
// digits and underscores.
struct QuoteCase {
  const char* name;
  std::u16string value;
  char16_t sep;
  std::u16string quoted;
};

class QuoteFieldTable : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteFieldTable, QuotesOnlyForTheSeparatorAQuoteOrALineBreak) {
  EXPECT_EQ(QuoteField(GetParam().value, GetParam().sep), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteFieldTable,
    testing::Values(QuoteCase{"plain", u"C:\\data\\report.txt", u',', u"C:\\data\\report.txt"},
                    QuoteCase{"separator", u"C:\\data\\a,b.txt", u',', u"\"C:\\data\\a,b.txt\""},
                    QuoteCase{"other_separator", u"C:\\data\\a,b.txt", u';', u"C:\\data\\a,b.txt"},
                    QuoteCase{"quote", u"a\"b.txt", u',', u"\"a\"\"b.txt\""},
                    QuoteCase{"both", u"a,\"b", u',', u"\"a,\"\"b\""},
                    // A record must stay on its line: Linux names may hold line breaks.
                    QuoteCase{"crlf", u"a\r\nb", u',', u"\"a\r\nb\""},
                    QuoteCase{"lf", u"/x/a\nb.txt", u';', u"\"/x/a\nb.txt\""},
                    QuoteCase{"cr", u"a\rb", u',', u"\"a\rb\""},
                    QuoteCase{"leading_space_not_quoted", u" a", u',', u" a"},
                    QuoteCase{"empty", u"", u',', u""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FolderWritable, LeavesNothingBehindAndALeftoverProbeMakesItFalse) {
  TempTree tree;
  EXPECT_TRUE(IsFolderWritable(tree.RootText()));
  EXPECT_TRUE(IsFolderWritable(tree.RootText(true)));
  EXPECT_FALSE(tree.Exists("chk.tmp"));
  tree.Write("chk.tmp");
  EXPECT_FALSE(IsFolderWritable(tree.RootText()));
  EXPECT_FALSE(IsFolderWritable(tree.RootText(true) + u"missing"));
}

// AppendLineToFile needs an existing file: on a missing one it throws EInOutError with a nonzero
// code and creates nothing. Lines are UTF-8 (é as C3 A9) ending in CR LF with no byte order mark,
// and CreateEmptyFile cuts an existing file to zero bytes.
TEST(TextFile, AppendWritesUtf8AndCrLfWithoutMarkAndNeverCreates) {
  TempTree tree;
  const std::u16string log = tree.RootText(true) + u"log.csv";
  try {
    AppendLineToFile(log, u"x");
    ADD_FAILURE() << "appended to a missing file";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.ErrorCode(), 0);
  }
  EXPECT_FALSE(tree.Exists("log.csv"));
  CreateEmptyFile(log);
  AppendLineToFile(log, u"caf\u00E9");
  AppendLineToFile(log, u"two");
  EXPECT_EQ(tree.Read("log.csv"), "caf\xC3\xA9\r\ntwo\r\n");
  CreateEmptyFile(log);  // cuts it to nothing
  EXPECT_EQ(tree.Read("log.csv"), "");
}

}  // namespace
}  // namespace fw
