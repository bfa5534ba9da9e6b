#include <gtest/gtest.h>

#include "app/auto_save.h"
#include "app/text_files.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

struct QuoteCase {
  const char* name;
  std::u16string value;
  char16_t sep;
  std::u16string quoted;
};

class QuoteFieldTable : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteFieldTable, QuotesOnlyForTheSeparatorOrAQuote) {
  EXPECT_EQ(QuoteField(GetParam().value, GetParam().sep), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteFieldTable,
    testing::Values(QuoteCase{"plain", u"C:\\data\\report.txt", u',', u"C:\\data\\report.txt"},
                    QuoteCase{"separator", u"C:\\data\\a,b.txt", u',', u"\"C:\\data\\a,b.txt\""},
                    QuoteCase{"other_separator", u"C:\\data\\a,b.txt", u';', u"C:\\data\\a,b.txt"},
                    QuoteCase{"quote", u"a\"b.txt", u',', u"\"a\"\"b.txt\""},
                    QuoteCase{"both", u"a,\"b", u',', u"\"a,\"\"b\""},
                    QuoteCase{"line_break_not_quoted", u"a\r\nb", u',', u"a\r\nb"},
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

TEST(AutoSaveLog, NewFileGetsTheHeaderOnlyWithTheSeparator) {
  TempTree tree;
  for (char16_t sep : {u',', u';'}) {
    const std::u16string log = tree.RootText(true) + (sep == u',' ? u"comma.csv" : u"semi.csv");
    ASSERT_EQ(PrepareAutoSaveLog(log, sep), TLogPreparation::Ready);
  }
  EXPECT_EQ(tree.Read("comma.csv"), "Datetime,Event,Filename\r\n");
  EXPECT_EQ(tree.Read("semi.csv"), "Datetime;Event;Filename\r\n");
}

TEST(AutoSaveLog, ExistingFileIsLeftUntouched) {
  TempTree tree;
  tree.Write("log.csv", "old line\r\n");
  ASSERT_EQ(PrepareAutoSaveLog(tree.RootText(true) + u"log.csv", u','), TLogPreparation::Ready);
  EXPECT_EQ(tree.Read("log.csv"), "old line\r\n");
}

TEST(AutoSaveLog, FolderThatCannotBeWrittenIsRefusedAndAFolderNameRaises) {
  TempTree tree;
  EXPECT_EQ(
      PrepareAutoSaveLog(tree.RootText(true) + u"missing" + PathDelimiter() + u"log.csv", u','),
      TLogPreparation::FolderNotWritable);
  tree.MakeDir("taken.csv");
  EXPECT_THROW(PrepareAutoSaveLog(tree.RootText(true) + u"taken.csv", u','), EInOutError);
}

TEST(AutoSaveLog, LineQuotesEachFieldAndLogFolderIsTheNamesFolder) {
  EXPECT_EQ(LogLine(u"2024-05-01 13:45:10", u"Added", u"C:\\data\\report.txt", u','),
            u"2024-05-01 13:45:10,Added,C:\\data\\report.txt");
  EXPECT_EQ(LogLine(u"t", u"Added", u"C:\\data\\a,b.txt", u','), u"t,Added,\"C:\\data\\a,b.txt\"");
  const std::u16string d(1, PathDelimiter());
  EXPECT_EQ(LogFolderOf(u"logs" + d + u"x.csv"), u"logs");
  EXPECT_EQ(LogFolderOf(u"x.csv"), u".");
}

}  // namespace
}  // namespace fw
