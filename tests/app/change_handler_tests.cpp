// The handling of one change, with a fixed clock and a view that records what happens.
#include <gtest/gtest.h>

#include "app/app_globals.h"
#include "app/change_handler.h"
#include "app/pattern_list.h"
#include "platform/error.h"
#include "platform/files.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

// Plays the window for the handler: it serves the folder, the patterns and the auto-save settings
// the handler reads. It also records each row and each action call, so tests can check what
// happened and in what order.
struct RecordingView : TChangeView {
  std::u16string folder = u"data" + std::u16string(1, PathDelimiter());
  std::u16string include = u"*";
  // By default zip and rar archives are excluded, which the filter tests rely on.
  std::u16string exclude = u"*.zip;*.rar";
  bool autoSave = false;
  std::u16string autoSaveFile;
  std::vector<TChangeRow> rows;
  std::vector<std::string> calls;  // rows and actions, in the order they happened
  // Lists every kind of change unless a test narrows it.
  TWatchActions listed = TWatchActions::All();

  std::u16string FolderText() override { return folder; }
  bool Subdirectories() override { return true; }
  std::u16string IncludePatterns() override { return include; }
  void SetIncludePatterns(const std::u16string& patterns) override { include = patterns; }
  std::u16string ExcludePatterns() override { return exclude; }
  bool AutoSaveOn() override { return autoSave; }
  std::u16string AutoSaveFile() override { return autoSaveFile; }
  // Consulted for each change; an unlisted kind leads to no row, no action, no log line and no
  // remembered last change.
  bool ListsEvent(TWatchAction action) override { return listed.Has(action); }
  // Records the event text of the row's action, so calls interleaves rows and actions in the order
  // they arrived.
  void AddRow(const TChangeRow& row) override {
    rows.push_back(row);
    const std::u16string event = EventTextOf(row.Action);
    calls.push_back("row " + std::string(event.begin(), event.end()));
  }
  // Only the event text is recorded; the second argument is ignored here.
  void ExecuteActions(const std::u16string& event, const std::u16string&) override {
    calls.push_back("actions " + std::string(event.begin(), event.end()));
  }
};

// Fixture whose clock returns the editable now, so all changes in a test share one timestamp until
// the test moves it.
class ChangeHandling : public testing::Test {
 protected:
  void SetUp() override {
    // The timestamp format and the separator are globals the handler reads, so each test starts
    // from the defaults; TearDown resets the format again because one test changes it.
    CurrentDateTimeFormat = kDefaultDateTimeFormat;
    FieldSeparator = u",";
    now.Year = 2024, now.Month = 5, now.Day = 1, now.Hour = 13, now.Minute = 45, now.Second = 10;
  }
  void TearDown() override { CurrentDateTimeFormat = kDefaultDateTimeFormat; }

  RecordingView view;
  TLocalTime now;
  // Declared after view and now so both exist when the handler is built; the lambda returns now at
  // each call, so changing now between calls moves the clock.
  TChangeHandler handler{view, [this] { return now; }, TFormatSettings::English()};
  // A change of a watch of the folder as typed.
  void Handle(TWatchAction action, const std::u16string& name) {
    // Passes the typed folder as the watched folder too; the two can differ, as the full-path test
    // further down shows.
    handler.Handle(action, name, view.folder);
  }
};

TEST_F(ChangeHandling, ListsARowWithTimestampActionAndFullPath) {
  Handle(waAdded, u"report.txt");
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(view.rows[0].Timestamp, u"2024-05-01 13:45:10");
  EXPECT_EQ(view.rows[0].Action, waAdded);
  EXPECT_EQ(view.rows[0].FullPath, view.folder + u"report.txt");
  // LastChangeFile keeps the name as it was handed over, not the full path.
  EXPECT_EQ(handler.LastChangeFile, u"report.txt");
  // The row is added before the actions run.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"row Added", "actions Added"}));
}

TEST_F(ChangeHandling, EventTextsAreTheActionNamesWithoutTheirPrefix) {
  const std::pair<TWatchAction, std::u16string> table[] = {{waAdded, u"Added"},
                                                           {waRemoved, u"Removed"},
                                                           {waModified, u"Modified"},
                                                           {waRenamedOld, u"RenamedOld"},
                                                           {waRenamedNew, u"RenamedNew"}};
  for (const auto& [action, text] : table) {
    EXPECT_EQ(EventTextOf(action), text);
  }
}

TEST_F(ChangeHandling, RepeatWithinTheSameTimestampIsDroppedButNotAcrossSecondsOrOtherChanges) {
  Handle(waModified, u"a.txt");
  Handle(waModified, u"a.txt");
  Handle(waModified, u"a.txt");
  EXPECT_EQ(view.rows.size(), 1u);
  // A repeat needs the same timestamp, event and name as the change just before, so one second
  // later the same change is listed again.
  now.Second = 11;
  Handle(waModified, u"a.txt");
  EXPECT_EQ(view.rows.size(), 2u);
  // A, B, A in one second: only the change just before is remembered.
  Handle(waModified, u"b.txt");
  Handle(waModified, u"a.txt");
  // Two rows before, plus b.txt and then a.txt, which is no longer a repeat because b.txt came
  // between them, makes 4.
  EXPECT_EQ(view.rows.size(), 4u);
  // The same name with another event, or in other letter case, is not a repeat.
  Handle(waRemoved, u"a.txt");
  Handle(waRemoved, u"A.txt");
  // Removed differs from Modified, and A.txt differs from a.txt in case, so both are listed: 6
  // rows.
  EXPECT_EQ(view.rows.size(), 6u);
}

// A kind the view does not list is neither listed, nor acted on, nor logged, nor remembered as
// the last change; each row carries the instant its timestamp was made from.
TEST_F(ChangeHandling, KindsTheViewDoesNotListAreIgnoredWhole) {
  TempTree side;
  view.autoSave = true;
  view.autoSaveFile = side.RootText(true) + u"log.csv";
  side.Write("log.csv", "Datetime,Event,Filename\r\n");
  // Only Removed and RenamedNew are listed, while the loop below hands over all five kinds.
  view.listed = TWatchActions{}.With(waRemoved).With(waRenamedNew);
  // EpochMs and UtcOffsetMinutes are set to check that the row keeps the whole clock value, not
  // only the fields the timestamp shows.
  now.EpochMs = 1714563910123, now.UtcOffsetMinutes = 120;
  for (const TWatchAction action : {waAdded, waModified, waRemoved, waRenamedOld, waRenamedNew})
    Handle(action, u"a.txt");
  EXPECT_EQ(view.calls, (std::vector<std::string>{"row Removed", "actions Removed",
                                                  "row RenamedNew", "actions RenamedNew"}));
  const std::string log = side.Read("log.csv");
  EXPECT_EQ(log.find("Added"), std::string::npos) << log;
  EXPECT_EQ(log.find("Modified"), std::string::npos) << log;
  EXPECT_EQ(log.find("RenamedOld"), std::string::npos) << log;
  // The commas around the event show that the line was written with the comma separator.
  EXPECT_NE(log.find(",RenamedNew,"), std::string::npos) << log;
  EXPECT_EQ(handler.LastChangeEvent, u"RenamedNew");
  ASSERT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].Time.EpochMs, 1714563910123);
  EXPECT_EQ(view.rows[0].Time.UtcOffsetMinutes, 120);
  EXPECT_EQ(view.rows[0].Time.Second, 10);
}

TEST_F(ChangeHandling, PatternsFilterIncludeFirstAndAreReadForEveryChange) {
  // archive.zip passes the "*" include but matches the exclude, so only notes.txt is listed.
  Handle(waAdded, u"archive.zip");
  Handle(waAdded, u"notes.txt");
  ASSERT_EQ(view.rows.size(), 1u);
  // The patterns are read anew for each change, so this takes effect on the next call.
  view.include = u"*.doc";
  Handle(waAdded, u"later.txt");
  Handle(waAdded, u"later.doc");
  ASSERT_EQ(view.rows.size(), 2u);
  view.include = u"";  // lists nothing
  view.exclude = u"";  // excludes nothing
  Handle(waAdded, u"x.doc");
  EXPECT_EQ(view.rows.size(), 2u);
  view.include = u"*";
  // With the exclude now empty, a zip name is listed, which makes 3 rows.
  Handle(waAdded, u"x.zip");
  EXPECT_EQ(view.rows.size(), 3u);
}

TEST_F(ChangeHandling, FaultyPatternRaisesAndListsNothingUntilCorrected) {
  view.include = u"[";
  // A malformed mask raises EMaskError before any row is added.
  EXPECT_THROW(Handle(waAdded, u"a.txt"), EMaskError);
  EXPECT_TRUE(view.rows.empty());
  view.include = u"*";
  view.exclude = u"*.zip;[";  // reached only by names that are not zip files
  EXPECT_NO_THROW(Handle(waAdded, u"a.zip"));
  EXPECT_THROW(Handle(waAdded, u"b.txt"), EMaskError);
  view.exclude = u"*.zip";
  // Once the mask is corrected, b.txt is listed; the earlier attempts left no row, so the count is
  // one.
  Handle(waAdded, u"b.txt");
  EXPECT_EQ(view.rows.size(), 1u);
}

TEST_F(ChangeHandling, FolderWithoutTrailingDelimiterGetsOne) {
  view.folder = u"data";
  Handle(waAdded, u"x.txt");
  EXPECT_EQ(view.rows[0].FullPath, u"data" + std::u16string(1, PathDelimiter()) + u"x.txt");
}

// What the engine knew travels with the row: found by rescanning, folder or file, and a
// rename's old path on its second half, only when the first half came right before it (also
// when only the second half is listed).
TEST_F(ChangeHandling, RowsCarryTheKindAndARenamesOldPath) {
  view.folder = u"d";
  const std::u16string d = u"d" + std::u16string(1, PathDelimiter());
  // The last argument holds flags: cfFolder or cfFile sets the row kind, cfInferred marks the row
  // as found by rescanning, and 0 leaves the kind Unknown.
  handler.Handle(waAdded, u"a", view.folder, cfFolder | cfInferred);
  handler.Handle(waRenamedOld, u"a", view.folder, cfFolder);
  // This follows its first half directly, so From is the folder joined with the old name a.
  handler.Handle(waRenamedNew, u"b", view.folder, cfFolder);
  handler.Handle(waRenamedNew, u"c", view.folder, 0);  // no first half before it
  now.Second = 11;
  view.listed = TWatchActions{}.With(waRenamedNew);
  handler.Handle(waRenamedOld, u"x", view.folder, cfFile);
  handler.Handle(waRenamedNew, u"y", view.folder, cfFile);
  // Five rows: the unlisted RenamedOld of x adds none, yet the y row still gets x as its From.
  ASSERT_EQ(view.rows.size(), 5u);
  const struct {
    TEntryKind kind;
    bool inferred;
    std::u16string from;
  } expected[] = {{TEntryKind::Folder, true, u""},
                  {TEntryKind::Folder, false, u""},
                  {TEntryKind::Folder, false, d + u"a"},
                  {TEntryKind::Unknown, false, u""},
                  {TEntryKind::File, false, d + u"x"}};
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    EXPECT_EQ(view.rows[i].Kind, expected[i].kind) << i;
    EXPECT_EQ(view.rows[i].Inferred, expected[i].inferred) << i;
    EXPECT_EQ(view.rows[i].From, expected[i].from) << i;
  }
}

TEST_F(ChangeHandling, TheFullPathJoinsTheWatchedFolderNotTheTypedText) {
  const std::u16string d(1, PathDelimiter());
  // The typed text has spaces around it, so the row must use the folder handed to Handle, not
  // FolderText().
  view.folder = u" data" + d + u" ";
  handler.Handle(waAdded, u"x.txt", u"data" + d);
  EXPECT_EQ(view.rows[0].FullPath, u"data" + d + u"x.txt");
}

TEST_F(ChangeHandling, EachListedChangeIsOneLogLineInOrderAndFilteredOrRepeatedOnesNone) {
  TempTree tree;
  view.folder = tree.RootText(true);
  view.autoSave = true;
  view.autoSaveFile = tree.RootText(true) + u"log.csv";
  tree.Write("log.csv", "Datetime,Event,Filename\r\n");
  // The comma in the name makes the log quote the path.
  Handle(waAdded, u"a,b.txt");
  Handle(waAdded, u"a,b.txt");   // repeat
  Handle(waAdded, u"skip.zip");  // excluded
  // An embedded double quote is doubled inside the quoted field, as the expected log shows.
  Handle(waRenamedOld, u"q\"uote.txt");
  // Root() as a narrow string plus the delimiter, matching the bytes written to the log.
  const std::string root(tree.Root().string() + static_cast<char>(PathDelimiter()));
  EXPECT_EQ(tree.Read("log.csv"),
            "Datetime,Event,Filename\r\n"
            "2024-05-01 13:45:10,Added,\"" +
                root +
                "a,b.txt\"\r\n"
                "2024-05-01 13:45:10,RenamedOld,\"" +
                root + "q\"\"uote.txt\"\r\n");
  EXPECT_EQ(view.rows.size(), 2u);
  EXPECT_EQ(view.rows[0].FullPath, tree.RootText(true) + u"a,b.txt");  // the list shows it unquoted
}

TEST_F(ChangeHandling, LogThatCannotBeWrittenRaisesAfterListingAndIsNotRemembered) {
  TempTree tree;
  view.autoSave = true;
  // No file of this name is made in the tree, and writing the log line fails with EInOutError.
  view.autoSaveFile = tree.RootText(true) + u"deleted.csv";
  EXPECT_THROW(Handle(waAdded, u"a.txt"), EInOutError);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"row Added", "actions Added"}));
  // The failed write comes after the row and the actions, yet the change is not remembered as the
  // last one.
  EXPECT_EQ(handler.LastChangeFile, u"");
  // So the same change in the same second is listed again.
  EXPECT_THROW(Handle(waAdded, u"a.txt"), EInOutError);
  EXPECT_EQ(view.rows.size(), 2u);
}

TEST_F(ChangeHandling, TimestampFollowsTheCurrentFormat) {
  // dd gives the day, mm the month (it is not after an hour), yy the two-digit year and zzz the
  // milliseconds, so 7 ms shows as 007.
  CurrentDateTimeFormat = u"dd/mm/yy hh:nn:ss:zzz";
  now.Millisecond = 7;
  Handle(waAdded, u"a");
  EXPECT_EQ(view.rows[0].Timestamp, u"01/05/24 13:45:10:007");
  // The format is read at each change, so the next row uses the new format.
  CurrentDateTimeFormat = u"hh:nn";
  Handle(waAdded, u"b");
  EXPECT_EQ(view.rows[1].Timestamp, u"13:45");
}

}  // namespace
}  // namespace fw
