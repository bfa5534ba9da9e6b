// foldwatch-cli's lines, in the process: a change as TSV and as JSON, the JSON strings and base64
// underneath, and the ready line.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_output.h"
#include "platform/files.h"

namespace fw {
namespace {

std::string Json(std::u16string_view text, bool* whole = nullptr) {
  std::string out;
  const bool w = AppendJsonString(out, text);
  if (whole != nullptr) *whole = w;
  return out;
}

TEST(CliOutput, JsonStringsAreValidUtf8WhateverTheTextHolds) {
  const struct {
    std::u16string text;
    std::string json;
    bool whole;
  } cases[] = {
      {u"", R"("")", true},
      {u"plain.txt", R"("plain.txt")", true},
      {u"a\"b\\c", R"("a\"b\\c")", true},
      // Control characters as escapes, a line break among them.
      {u"a\nb\tc\x01", R"("a\u000ab\u0009c\u0001")", true},
      {u"caf\u00E9 \u65E5", "\"caf\xC3\xA9 \xE6\x97\xA5\"", true},
      // A pair is one character, written as its four UTF-8 bytes.
      {u"\U0001F600", "\"\xF0\x9F\x98\x80\"", true},
      // Halves of no pair: a byte of a name that is not UTF-8 (U+DCE9), a lone high half, a
      // low half before a high one.
      {u"caf\xDCE9.txt", R"("caf\udce9.txt")", false},
      {u"x\xD83D", R"("x\ud83d")", false},
      {u"\xDE00\xD83D", R"("\ude00\ud83d")", false},
  };
  for (const auto& c : cases) {
    bool whole = !c.whole;
    EXPECT_EQ(Json(c.text, &whole), c.json) << c.json;
    EXPECT_EQ(whole, c.whole) << c.json;
  }
}

// The test vectors of RFC 4648: every padding.
TEST(CliOutput, Base64PadsAsTheStandardSays) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, encoded] : cases)
    EXPECT_EQ(Base64(bytes), encoded) << bytes;
  EXPECT_EQ(Base64(std::string("\xFF\x00\xE9", 3)), "/wDp");
}

// 2024-05-01 13:45:10.123 at UTC+02:00.
TLocalTime Instant() {
  TLocalTime t;
  t.Year = 2024, t.Month = 5, t.Day = 1, t.Hour = 13, t.Minute = 45, t.Second = 10;
  t.Millisecond = 123, t.EpochMs = 1714563910123, t.UtcOffsetMinutes = 120;
  return t;
}

TEST(CliOutput, AChangeIsOneLineInEitherFormat) {
  // Where "/" is the delimiter a backslash is a character of a name and is escaped; on Windows
  // it is the delimiter and stands as it is.
  const bool slash = PathDelimiter() == u'/';
  const std::u16string folder = slash ? u"/data/" : u"C:\\data\\";
  const std::string iso = R"(,"time_iso":"2024-05-01T13:45:10.123+02:00")";
  const struct {
    TChangeRow row;
    std::string tsv;
    std::string json;
    std::string null;  // --null: the path last, as its bytes
  } cases[] = {
      {{u"2024-05-01 13:45:10", waAdded, folder + u"report.txt", false, Instant()},
       "2024-05-01 13:45:10\tAdded\t" + std::string(slash ? "/data/" : "C:\\data\\") + "report.txt",
       R"({"time":"2024-05-01 13:45:10")" + iso + R"(,"event":"Added","path":")" +
           std::string(slash ? "/data/" : "C:\\\\data\\\\") + R"(report.txt"})",
       "2024-05-01 13:45:10\tAdded\tlive\t" + std::string(slash ? "/data/" : "C:\\data\\") +
           "report.txt"},
      {{u"t\t", waRemoved, u"/d/a\tb\nc\rd\\e", true, Instant()},
       std::string("t\\t\tRemoved\t/d/a\\tb\\nc\\rd") + (slash ? "\\\\e" : "\\e") + "\tinferred",
       R"({"time":"t\u0009")" + iso +
           R"(,"event":"Removed","path":"/d/a\u0009b\u000ac\u000dd\\e","inferred":true})",
       "t\\t\tRemoved\tinferred\t/d/a\tb\nc\rd\\e"},
      {{u"t", waRenamedNew, u"/d/caf\xDCE9", false, Instant()},
       "t\tRenamedNew\t/d/caf\xE9",
       R"({"time":"t")" + iso +
           R"(,"event":"RenamedNew","path":"/d/caf\udce9","path_base64":"L2QvY2Fm6Q=="})",
       "t\tRenamedNew\tlive\t/d/caf\xE9"},
      // What the engine knew: the kind, and the old name of a rename's second half.
      {{u"t", waRenamedNew, u"/d/new", true, Instant(), TEntryKind::Folder, u"/d/old\xDC80"},
       "t\tRenamedNew\t/d/new\tinferred",
       R"({"time":"t")" + iso +
           R"(,"event":"RenamedNew","path":"/d/new","inferred":true,"kind":"folder",)" +
           R"("from":"/d/old\udc80","from_base64":"L2Qvb2xkgA=="})",
       "t\tRenamedNew\tinferred\t/d/new"},
      {{u"t", waAdded, u"/w/x", false, Instant(), TEntryKind::Unknown, {}, {}, u"/w"},
       "t\tAdded\t/w/x",
       R"({"time":"t")" + iso + R"(,"event":"Added","path":"/w/x","folder":"/w"})",
       "t\tAdded\tlive\t/w/x"},
      {{u"t", waModified, u"/f", false, Instant(), TEntryKind::File},
       "t\tModified\t/f",
       R"({"time":"t")" + iso + R"(,"event":"Modified","path":"/f","kind":"file"})",
       "t\tModified\tlive\t/f"},
  };
  for (const auto& c : cases) {
    std::string tsv = "kept:";
    AppendChangeLine(tsv, c.row, TLineFormat::Tsv);
    EXPECT_EQ(tsv, "kept:" + c.tsv);
    std::string json;
    AppendChangeLine(json, c.row, TLineFormat::Json);
    EXPECT_EQ(json, c.json);
    std::string null;
    AppendChangeLine(null, c.row, TLineFormat::Null);
    EXPECT_EQ(null, c.null);
  }
}

// --kinds: five fields whatever the change, so that a reader takes them by position; the path
// stays last in the NUL-separated records.
TEST(CliOutput, KindsAddLiveOrInferredAndTheKindInFixedPlaces) {
  const struct {
    TChangeRow row;
    std::string tsv, null;
  } cases[] = {
      {{u"t", waAdded, u"/d/a", false, Instant(), TEntryKind::File},
       "t\tAdded\t/d/a\tlive\tfile",
       "t\tAdded\tlive\tfile\t/d/a"},
      {{u"t", waRemoved, u"/d/b\tc", true, Instant(), TEntryKind::Folder},
       "t\tRemoved\t/d/b\\tc\tinferred\tfolder",
       "t\tRemoved\tinferred\tfolder\t/d/b\tc"},
      {{u"t", waModified, u"/d/e", false, Instant()},
       "t\tModified\t/d/e\tlive\tunknown",
       "t\tModified\tlive\tunknown\t/d/e"},
  };
  for (const auto& c : cases) {
    std::string tsv, null, json, plainJson;
    AppendChangeLine(tsv, c.row, TLineFormat::Tsv, TTimeForm::Local, true);
    AppendChangeLine(null, c.row, TLineFormat::Null, TTimeForm::Local, true);
    EXPECT_EQ(tsv, c.tsv);
    EXPECT_EQ(null, c.null);
    AppendChangeLine(json, c.row, TLineFormat::Json, TTimeForm::Local, true);
    AppendChangeLine(plainJson, c.row, TLineFormat::Json);
    EXPECT_EQ(json, plainJson) << "JSON has the kind anyway";
  }
}

// One instant in each form of --time; JSON's "time" follows it, "time_iso" is always ISO.
TEST(CliOutput, TheTimeIsWrittenInTheFormAskedFor) {
  TLocalTime west = Instant();
  west.Hour = 7, west.UtcOffsetMinutes = -(4 * 60 + 30);  // the same instant at UTC-04:30
  TLocalTime utc = Instant();
  utc.Hour = 11, utc.UtcOffsetMinutes = 0, utc.Millisecond = 5, utc.EpochMs = 1714563910005;
  TLocalTime early;  // before 1970
  early.Year = 1969, early.Month = 12, early.Day = 31, early.Hour = 23, early.Minute = 59;
  early.Second = 59, early.Millisecond = 500, early.EpochMs = -500;
  const struct {
    TLocalTime time;
    const char* iso;
    const char* epoch;
  } cases[] = {
      {Instant(), "2024-05-01T13:45:10.123+02:00", "1714563910.123"},
      {west, "2024-05-01T07:45:10.123-04:30", "1714563910.123"},
      {utc, "2024-05-01T11:45:10.005+00:00", "1714563910.005"},
      {early, "1969-12-31T23:59:59.500+00:00", "-0.500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsoTime(c.time), c.iso);
    EXPECT_EQ(EpochTime(c.time), c.epoch);
    const TChangeRow row{u"local text", waAdded, u"/p", false, c.time};
    for (const auto& [form, text] : {std::pair{TTimeForm::Local, std::string("local text")},
                                     std::pair{TTimeForm::Iso, std::string(c.iso)},
                                     std::pair{TTimeForm::Epoch, std::string(c.epoch)}}) {
      std::string tsv, json;
      AppendChangeLine(tsv, row, TLineFormat::Tsv, form);
      AppendChangeLine(json, row, TLineFormat::Json, form);
      EXPECT_EQ(tsv, text + "\tAdded\t/p");
      EXPECT_EQ(json, R"({"time":")" + text + R"(","time_iso":")" + c.iso +
                          R"(","event":"Added","path":"/p"})");
    }
  }
}

TEST(CliOutput, TheReadyLineCountsTheFoldersOrSaysTheTreeIsWatchedWhole) {
  const struct {
    TWatchProgress progress;
    bool subdirectories;
    const char16_t* line;
  } cases[] = {
      {{1, true}, true, u"Watching 1 folder (ready in 7 ms)"},
      {{20001, true}, true, u"Watching 20001 folders (ready in 7 ms)"},
      {{-1, true}, true, u"Watching the folder and its subfolders (ready in 7 ms)"},
      {{-1, true}, false, u"Watching 1 folder (ready in 7 ms)"},
      {{5, true, false, 1},
       true,
       u"Watching 5 folders, 1 folder left out by the patterns (ready in 7 ms)"},
      {{5, true, false, 3},
       true,
       u"Watching 5 folders, 3 folders left out by the patterns (ready in 7 ms)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadyLine(c.progress, c.subdirectories, 7), c.line);
  // Several folders: the count holds them, and says what lies below them.
  const struct {
    TWatchProgress progress;
    bool subdirectories;
    const char16_t* line;
  } several[] = {
      {{20004, true}, true, u"Watching 3 folders and 20001 subfolders (ready in 7 ms)"},
      {{4, true}, true, u"Watching 3 folders and 1 subfolder (ready in 7 ms)"},
      {{3, true}, false, u"Watching 3 folders (ready in 7 ms)"},
      {{-1, true}, true, u"Watching 3 folders and their subfolders (ready in 7 ms)"},
      {{-1, true}, false, u"Watching 3 folders (ready in 7 ms)"},
  };
  for (const auto& c : several)
    EXPECT_EQ(ReadyLine(c.progress, c.subdirectories, 7, 3), c.line);
}

}  // namespace
}  // namespace fw
