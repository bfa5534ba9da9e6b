/*
 * Checks how the auto-save CSV log is prepared and how its lines are built. A new log gets a
 * header joined by the given separator, and an existing log stays as it is. A missing folder is
 * reported as a result value, while a folder in the file's place raises EInOutError.
 */
#include <gtest/gtest.h>

#include "app/auto_save.h"
#include "app/text_files.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

TEST(AutoSaveLog, NewFileGetsTheHeaderOnlyWithTheSeparator) {
  TempTree tree;
  for (char16_t sep : {u',', u';'}) {
    // RootText(true) ends with the path delimiter, so the file name is simply appended.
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
  // A comma inside the file name makes LogLine wrap that field in double quotes; the other fields
  // stay bare.
  EXPECT_EQ(LogLine(u"t", u"Added", u"C:\\data\\a,b.txt", u','), u"t,Added,\"C:\\data\\a,b.txt\"");
  const std::u16string d(1, PathDelimiter());
  EXPECT_EQ(LogFolderOf(u"logs" + d + u"x.csv"), u"logs");
  // A bare name has no folder part, so its log folder is the current directory.
  EXPECT_EQ(LogFolderOf(u"x.csv"), u".");
}

}  // namespace
}  // namespace fw
