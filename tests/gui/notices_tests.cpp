// The desktop notifications' rule: bursts of one kind told as one, no more than one per few
// seconds and kind, nothing while the window is active, and the texts they show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/desktop_notices.h"
#include "platform/files.h"

namespace fw {
namespace {

// Builds the watched folder as delimiter, home, me, inbox and a trailing delimiter, so every
// expected summary ends in "in inbox" and each row's FullPath is this folder plus the step's name.
QString Folder() {
  const QString d{QChar(PathDelimiter())};
  return d + "home" + d + "me" + d + "inbox" + d;
}

// One step of a case: a change listed (by an inactive or an active window), the window made
// active, or the notifications due at a time with what they say ("summary | body").
struct Step {
  enum Op { Note, NoteActive, Activate, Due } op;
  // The time handed to Note or Due; in the first case a note at 0 is not due at 999 but is due at
  // 1000.
  long long at;
  // The defaults let a Due, Activate or unnamed step give only op and at; a Due step with an empty
  // told expects Due to return nothing.
  TWatchAction action = waAdded;
  const char* name = "";
  bool folder = false;
  // The notices Due must return, each as "summary | body", compared in order.
  std::vector<std::string> told = {};
};

struct NoticeCase {
  const char* what;
  // A mask of chosen kinds with bit (1U << action) per TWatchAction, handed to Choose.
  unsigned chosen;
  std::vector<Step> steps;
};

constexpr unsigned kAdded = 1U << waAdded;
constexpr unsigned kAddedRemoved = kAdded | (1U << waRemoved);

// One note per time unit from `from`, so Burst(0, 37) notes at 0 through 36; that case expects
// nothing at 1035 and the notice at 1036. With folders set, each note is a Folder named "sub".
std::vector<Step> Burst(long long from, int count, bool folders = false) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back({Step::Note, from + i, waAdded, folders ? "sub" : "f.txt", folders});
  }
  return steps;
}

// Takes the first list by value and appends the second, so a generated burst can be followed by
// literal steps.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(Notices, BurstsKindsRateAndActiveWindowAsATable) {
  const std::vector<NoticeCase> cases = {
      {"one file, told once the burst is quiet, by its name",
       kAdded,
       {{Step::Note, 0, waAdded, "a.txt"},
        {Step::Due, 999},
        {Step::Due, 1000, waAdded, "", false, {"File added in inbox | a.txt"}},
        {Step::Due, 9000}}},
      {"a burst becomes one, counted", kAdded,
       Then(Burst(0, 37), {{Step::Due, 1035},
                           {Step::Due,
                            1036,
                            waAdded,
                            "",
                            false,
                            {"37 files added in inbox | f.txt and 36 more"}}})},
      {"folders, and folders with files", kAdded,
       Then(Burst(0, 2, true),
            {{Step::Due, 2000, waAdded, "", false, {"2 folders added in inbox | sub and 1 more"}},
             {Step::Note, 9000, waAdded, "sub", true},
             {Step::Note, 9001, waAdded, "x", false},
             {Step::Due, 10001, waAdded, "", false, {"2 items added in inbox | sub and 1 more"}},
             {Step::Note, 20000, waAdded, "d", true},
             {Step::Due, 21000, waAdded, "", false, {"Folder added in inbox | d"}}})},
      {"each kind on its own; a kind not chosen is not told",
       kAddedRemoved,
       {{Step::Note, 0, waAdded, "a"},
        {Step::Note, 0, waRemoved, "b"},
        {Step::Note, 0, waRemoved, "c"},
        {Step::Note, 0, waModified, "a"},
        {Step::Due,
         1000,
         waAdded,
         "",
         false,
         {"File added in inbox | a", "2 files removed in inbox | b and 1 more"}}}},
      {"no more than one per kind within the gap",
       kAdded,
       {{Step::Note, 0, waAdded, "a"},
        {Step::Due, 1000, waAdded, "", false, {"File added in inbox | a"}},
        {Step::Note, 1500, waAdded, "b"},
        {Step::Note, 2000, waAdded, "c"},
        {Step::Due, 5999},
        {Step::Due, 6000, waAdded, "", false, {"2 files added in inbox | b and 1 more"}}}},
      {"a steady stream is cut after the hold", kAdded,
       Then(
           [] {
             // Ten notes, 500 apart from 0 to 4500; with the note at 5000 that makes 11, told at
             // 5000 although the stream never went quiet.
             std::vector<Step> steps;
             for (long long t = 0; t <= 4500; t += 500)
               steps.push_back({Step::Note, t, waAdded, "f.txt"});
             return steps;
           }(),
           {{Step::Note, 5000, waAdded, "f.txt"},
            {Step::Due,
             5000,
             waAdded,
             "",
             false,
             {"11 files added in inbox | f.txt and 10 more"}}})},
      {"nothing while the window is active, and what was gathered is forgotten once it is",
       kAdded,
       {{Step::NoteActive, 0, waAdded, "seen"},
        {Step::Due, 2000},
        {Step::Note, 3000, waAdded, "a"},
        {Step::Activate, 3500},
        {Step::Due, 9000},
        {Step::Note, 9500, waAdded, "b"},
        {Step::Due, 10500, waAdded, "", false, {"File added in inbox | b"}}}},
      {"renames tell which half they are",
       (1U << waRenamedOld) | (1U << waRenamedNew),
       {{Step::Note, 0, waRenamedOld, "old"},
        {Step::Note, 0, waRenamedNew, "new"},
        {Step::Note, 0, waRenamedNew, "new2"},
        {Step::Due,
         1000,
         waAdded,
         "",
         false,
         {"File renamed (old name) in inbox | old",
          "2 files renamed (new names) in inbox | new and 1 more"}}}},
  };
  // Each case gets a fresh gatherer, so no case's timing or gathered changes reach the next.
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TNoticeGatherer gatherer;
    gatherer.Choose(c.chosen);
    gatherer.SetFolder(Folder());
    for (const Step& step : c.steps) {
      // A row is built for every step, but only Note and NoteActive use it.
      TChangeRow row;
      row.Action = step.action;
      row.FullPath = (Folder() + QString::fromUtf8(step.name)).toStdU16String();
      row.Kind = step.folder ? TEntryKind::Folder : TEntryKind::File;
      switch (step.op) {
        case Step::Note:
        case Step::NoteActive:
          // The second argument says whether the window was active; the case that uses NoteActive
          // expects nothing from its note even at 2000.
          gatherer.Note(row, step.op == Step::NoteActive, step.at);
          break;
        case Step::Activate:
          // Activate stands for the window becoming active, which Forget models; in that case the
          // note at 3000 is never told, not even at 9000.
          gatherer.Forget();
          break;
        case Step::Due: {
          std::vector<std::string> told;
          // The notices due at step.at are joined as "summary | body" so they compare directly
          // with step.told.
          for (const TNotice& notice : gatherer.Due(step.at))
            told.push_back((notice.summary + " | " + notice.body).toStdString());
          EXPECT_EQ(told, step.told) << "at " << step.at;
          break;
        }
      }
    }
    // Checked once after the last step: every case must end with nothing left for NextDueMs to
    // schedule.
    EXPECT_FALSE(gatherer.NextDueMs().has_value());  // nothing left untold
  }
}

// A folder is named by its last name; a root has none and is named whole.
TEST(Notices, TheFolderIsNamedByItsLastName) {
  const QString d{QChar(PathDelimiter())};
  // A trailing delimiter is dropped before the last name is taken.
  EXPECT_EQ(TNoticeGatherer::FolderName(Folder()), "inbox");
  EXPECT_EQ(TNoticeGatherer::FolderName(d + "inbox"), "inbox");
  // A path that is only a delimiter has no last name and comes back unchanged.
  EXPECT_EQ(TNoticeGatherer::FolderName(d), d);
}

}  // namespace
}  // namespace fw
