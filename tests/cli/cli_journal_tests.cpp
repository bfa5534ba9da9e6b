// The journal entry of a listed change: its fields, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_journal.h"
#include "platform/text.h"

namespace fw {
namespace {

// The fields carry the path's bytes as they are (a line end, a byte that is not UTF-8), say
// whether the change was found by rescanning, and with --who name the process where it is known.
TEST(CliJournal, TheFieldsOfAChangeCarryItsBytesAsTheyAre) {
  struct Case {
    const char* what;
    TChangeRow row;
    bool who;
    std::vector<std::string> expected;  // after MESSAGE, PRIORITY and SYSLOG_IDENTIFIER
  };
  TChangeWho writer{4321, {}};
  writer.Name = {'c', 'p', '\t', 'x'};
  const std::string odd = "/w/a\nb\xff.txt";
  const Case cases[] = {
      {"a name with a line end and a byte that is not UTF-8",
       {u"t", waRemoved, Utf8ToUtf16(odd), false},
       true,
       {"FOLDWATCH_EVENT=Removed", "FOLDWATCH_PATH=" + odd, "FOLDWATCH_INFERRED=0",
        "FOLDWATCH_FOLDER=/w"}},
      {"found by rescanning, made by a known process, with --who",
       {u"t", waRenamedNew, u"/w/new", true, {}, TEntryKind::File, u"/w/old", writer},
       true,
       {"FOLDWATCH_EVENT=RenamedNew", "FOLDWATCH_PATH=/w/new", "FOLDWATCH_INFERRED=1",
        "FOLDWATCH_FOLDER=/w", "FOLDWATCH_PID=4321", "FOLDWATCH_PROCESS=cp\tx"}},
      {"a known process without --who",
       {u"t", waAdded, u"/w/f", false, {}, TEntryKind::File, {}, writer},
       false,
       {"FOLDWATCH_EVENT=Added", "FOLDWATCH_PATH=/w/f", "FOLDWATCH_INFERRED=0",
        "FOLDWATCH_FOLDER=/w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = "t\tEvent\t" + Utf16ToUtf8(c.row.FullPath);
    std::vector<std::string> expected = {"MESSAGE=" + line, "PRIORITY=6",
                                         "SYSLOG_IDENTIFIER=foldwatch-cli"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(JournalFields(c.row, u"/w", line, c.who), expected);
  }
}

}  // namespace
}  // namespace fw
