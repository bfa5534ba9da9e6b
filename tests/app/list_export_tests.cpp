// The text of the exports and the choices of the date/time dialog.
#include <gtest/gtest.h>

#include "app/date_time_options.h"
#include "app/list_export.h"
#include "platform/files.h"

namespace fw {
namespace {

struct ExportCase {
  const char* name;
  std::u16string timestamp, event, path;
  std::string txt, csv;  // lines with the separator ","
};

class ExportLines : public testing::TestWithParam<ExportCase> {};

TEST_P(ExportLines, AreWrittenAsTheyShould) {
  const auto& c = GetParam();
  std::string txt, csv;
  AppendTxtLine(txt, c.timestamp, c.event, c.path);
  AppendCsvLine(csv, c.timestamp, c.event, c.path, u',');
  EXPECT_EQ(txt, c.txt);
  EXPECT_EQ(csv, c.csv);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportLines,
    testing::Values(ExportCase{"plain", u"2024-12-11 14:05:09", u"Added", u"/data/a.txt",
                               "2024-12-11 14:05:09\tAdded\t/data/a.txt\r\n",
                               "2024-12-11 14:05:09,Added,/data/a.txt\r\n"},
                    // The separator: quoted in CSV, as it is in TXT.
                    ExportCase{"separator", u"t", u"Added", u"/d/a,b.txt",
                               "t\tAdded\t/d/a,b.txt\r\n", "t,Added,\"/d/a,b.txt\"\r\n"},
                    ExportCase{"quote", u"t", u"Added", u"/d/say \"hi\".txt",
                               "t\tAdded\t/d/say \"hi\".txt\r\n",
                               "t,Added,\"/d/say \"\"hi\"\".txt\"\r\n"},
                    ExportCase{"accents", u"t", u"Removed", u"/d/caf\u00E9",
                               "t\tRemoved\t/d/caf\xC3\xA9\r\n", "t,Removed,/d/caf\xC3\xA9\r\n"},
                    // A byte of a Linux name that is not UTF-8 is written as that byte.
                    ExportCase{"not_utf8", u"t", u"Added",
                               std::u16string(u"/d/x") + char16_t(0xDCE9), "t\tAdded\t/d/x\xE9\r\n",
                               "t,Added,/d/x\xE9\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Tabs and line breaks would break a TXT line apart; Linux names may hold them.
TEST(ExportLines, TabsAndLineBreaksDoNotBreakATxtLine) {
  std::string txt;
  AppendTxtLine(txt, u"t", u"Added", u"a\tb\nc\rd\\e");
  const bool slashes = PathDelimiter() == u'/';
  EXPECT_EQ(txt, slashes ? "t\tAdded\ta\\tb\\nc\\rd\\\\e\r\n" : "t\tAdded\ta\\tb\\nc\\rd\\e\r\n");
  std::string csv;
  AppendCsvLine(csv, u"t", u"Added", u"a\nb", u';');
  EXPECT_EQ(csv, "t;Added;\"a\nb\"\r\n");
}

TEST(ExportLines, TheCsvHeaderUsesTheSeparator) {
  EXPECT_EQ(CsvHeaderLine(u','), "Datetime,Event,Filename\r\n");
  EXPECT_EQ(CsvHeaderLine(u';'), "Datetime;Event;Filename\r\n");
}

// The Who column as a last field: quoted in CSV where it holds the separator, escaped in TXT
// where it holds a tab; an empty one is an empty field.
TEST(ExportLines, WhoIsALastFieldWhenGiven) {
  std::string txt;
  AppendTxtLine(txt, u"t", u"Added", u"p", u"a\tb (7)");
  AppendTxtLine(txt, u"t", u"Added", u"p", u"");
  EXPECT_EQ(txt, "t\tAdded\tp\ta\\tb (7)\r\nt\tAdded\tp\t\r\n");
  std::string csv;
  AppendCsvLine(csv, u"t", u"Added", u"p", u',', u"a,b (7)");
  AppendCsvLine(csv, u"t", u"Added", u"p", u',', u"");
  EXPECT_EQ(csv, "t,Added,p,\"a,b (7)\"\r\nt,Added,p,\r\n");
  EXPECT_EQ(CsvHeaderLine(u';', true), "Datetime;Event;Filename;Who\r\n");
}

TEST(DateTimeOptions, APresetShowsAsItsOptionAndAnythingElseAsCustom) {
  EXPECT_EQ(DateTimeOptionOf(u"yyyy-mm-dd hh:nn:ss"), 0);
  EXPECT_EQ(DateTimeOptionOf(u"yyyy-mm-dd hh:nn:ss:zzz"), 1);
  EXPECT_EQ(DateTimeOptionOf(u"dd/mm/yy hh:nn:ss"), 2);
  EXPECT_EQ(DateTimeOptionOf(u"dd/mm/yy hh:nn:ss:zzz"), 3);
  // Compared exactly: case and every character.
  EXPECT_EQ(DateTimeOptionOf(u"YYYY-MM-DD HH:NN:SS"), kCustomDateTimeOption);
  EXPECT_EQ(DateTimeOptionOf(u"dd/mm/yy hh:nn:ss "), kCustomDateTimeOption);
  EXPECT_EQ(DateTimeOptionOf(u"hh:nn"), kCustomDateTimeOption);
  EXPECT_EQ(DateTimeOptionOf(u""), kCustomDateTimeOption);
  EXPECT_EQ(ChosenDateTimeFormat(2, u"typed"), u"dd/mm/yy hh:nn:ss");
  EXPECT_EQ(ChosenDateTimeFormat(kCustomDateTimeOption, u"typed"), u"typed");
  EXPECT_EQ(ChosenDateTimeFormat(kCustomDateTimeOption, u""), u"");
}

}  // namespace
}  // namespace fw
