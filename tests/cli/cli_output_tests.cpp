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

TEST(CliOutput, AChangeIsOneLineInEitherFormat) {
  // Where "/" is the delimiter a backslash is a character of a name and is escaped; on Windows
  // it is the delimiter and stands as it is.
  const bool slash = PathDelimiter() == u'/';
  const std::u16string folder = slash ? u"/data/" : u"C:\\data\\";
  const struct {
    TChangeRow row;
    std::string tsv;
    std::string json;
  } cases[] = {
      {{u"2024-05-01 13:45:10", waAdded, folder + u"report.txt"},
       "2024-05-01 13:45:10\tAdded\t" + std::string(slash ? "/data/" : "C:\\data\\") + "report.txt",
       R"({"time":"2024-05-01 13:45:10","event":"Added","path":")" +
           std::string(slash ? "/data/" : "C:\\\\data\\\\") + R"(report.txt"})"},
      {{u"t", waRemoved, u"/d/a\tb\nc\rd\\e", true},
       std::string("t\tRemoved\t/d/a\\tb\\nc\\rd") + (slash ? "\\\\e" : "\\e") + "\tinferred",
       R"({"time":"t","event":"Removed","path":"/d/a\u0009b\u000ac\u000dd\\e","inferred":true})"},
      {{u"t", waRenamedNew, u"/d/caf\xDCE9"},
       "t\tRenamedNew\t/d/caf\xE9",
       R"({"time":"t","event":"RenamedNew","path":"/d/caf\udce9","path_base64":"L2QvY2Fm6Q=="})"},
  };
  for (const auto& c : cases) {
    std::string tsv = "kept:";
    AppendChangeLine(tsv, c.row, TLineFormat::Tsv);
    EXPECT_EQ(tsv, "kept:" + c.tsv);
    std::string json;
    AppendChangeLine(json, c.row, TLineFormat::Json);
    EXPECT_EQ(json, c.json);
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
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadyLine(c.progress, c.subdirectories, 7), c.line);
}

}  // namespace
}  // namespace fw
