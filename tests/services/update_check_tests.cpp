// The update check against a scripted loopback service (Linux: the server is cpp-httplib in this
// process) with a store of its own, a fixed clock and fixed machine facts.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/text.h"
#include "services/update_check.h"
#include "support/service_server.h"
#include "support/test_store.h"

namespace fw {
namespace {

using test::TScriptedReply;

// Builds a six-line reply body, each line ended by CR LF: the version line, the address line,
// three empty lines, then the important line. For example, Reply("a", "b", "c") gives
// "a\r\nb\r\n\r\n\r\n\r\nc\r\n", which splits into a, b, "", "", "", c, so the important text is
// always the sixth line.
std::string Reply(const std::string& version, const std::string& url = "https://dl.example/fw",
                  const std::string& important = "") {
  return version + "\r\n" + url + "\r\n\r\n\r\n\r\n" + important + "\r\n";
}
// The default address argument of Reply carries no tag, so tests that call Reply directly supply
// the tags themselves, as VersionReply does here.
std::string VersionReply(const std::string& v) {
  return Reply("<version>" + v + "</version>", "<url>https://dl.example/fw</url>");
}

class UpdateCheck : public testing::Test {
 protected:
  // Every context fact is fixed so that the request fields and stored dates can be compared
  // exactly. TodayText captures this and reads the member today on each call, so assigning today
  // between runs simulates a new day over the same store.
  void SetUp() override {
    context.Host = server.Host();
    context.AppDisplayName = u"HALVERN - Foldwatch";
    context.AppVersion = u"2.0";
    context.StoreLocation = store.Location();
    context.TimeoutMs = 2000;
    context.TodayText = [this] { return today; };
    context.MachineGuid = [] { return std::u16string(u"4c4c4544-0042-3510-8052-b4c04f4e3432"); };
    context.LocaleCode = [] { return std::u16string(u"de-DE"); };
    context.OsDescription = [] {
      return std::u16string(u"TestOS (Version 1.0, Build 7, 64-bit Edition)");
    };
    // Records each announcement as caption|text. It also notes whether NewVersionFound was still
    // false at that moment, which lets a test check that the announcement comes before the notice
    // is decided.
    context.ShowAnnouncement = [this](const std::u16string& caption, const std::u16string& text) {
      announcements.push_back(caption + u"|" + text);
      announcedBeforeDecision = !state.NewVersionFound;
    };
  }

  // One run of the program: a fresh check state over the same store.
  void Run() {
    // The state is reset while the store is kept, so each Run behaves like a fresh program start.
    // Without the reset, flags and texts from the previous run would carry into the assertions.
    ResetCheckState(state);
    RunUpdateCheck(state, context);
  }
  // Opens a new TUpdateStore on the location each time, so the test sees what was persisted rather
  // than anything held in state. It returns no value when the name was never written.
  std::optional<std::u16string> Stored(const char16_t* name) {
    TUpdateStore s(store.Location());
    return s.ReadString(u"Settings", name);
  }
  void Store(const char16_t* name, const std::u16string& value) {
    TUpdateStore s(store.Location());
    s.WriteString(u"Settings", name, value);
  }
  // Only requests to the check path are counted. The comparison adds 1 for a match and 0
  // otherwise.
  std::size_t CheckRequests() {
    std::size_t n = 0;
    for (const auto& r : server.Requests())
      n += r.Path == "/php/check2.php";
    return n;
  }

  test::TServiceServer server;
  test::TestStore store;
  TCheckState state;
  TCheckContext context;
  std::u16string today = u"3/15/2024";
  std::vector<std::u16string> announcements;
  bool announcedBeforeDecision = false;
};

TEST_F(UpdateCheck, FirstRunSendsTheSixFieldsAndKeepsTheBookkeeping) {
  server.Script("/php/check2.php", VersionReply("2.1"));
  Run();
  ASSERT_EQ(CheckRequests(), 1u);  // the https attempt never reaches a plain server
  const auto request = server.Requests().back();
  std::vector<std::string> names;
  for (const auto& f : request.Fields)
    names.push_back(f.first);
  // The field names are compared as an ordered list, so a reordered request fails as well as a
  // missing field.
  EXPECT_EQ(names, (std::vector<std::string>{"cmd", "appname", "version", "os", "local", "guid"}));
  EXPECT_EQ(request.Field("cmd"), "check");
  EXPECT_EQ(request.Field("appname"), "HALVERN - Foldwatch");
  EXPECT_EQ(request.Field("version"), "2.0");
  EXPECT_EQ(request.Field("os"), "TestOS (Version 1.0, Build 7, 64-bit Edition)");
  EXPECT_EQ(request.Field("local"), "de-DE");
  EXPECT_EQ(request.Field("guid"), "4c4c4544-0042-3510-8052-b4c04f4e3432");

  // https failed, http worked: as if the first attempt had worked.
  EXPECT_FALSE(state.CheckErrorFlag) << Utf16ToUtf8(state.CheckErrorText);
  EXPECT_TRUE(state.NewVersionFound);
  EXPECT_EQ(state.ReportedVersion, u"2.1");
  EXPECT_EQ(state.DownloadURL, u"https://dl.example/fw");
  EXPECT_EQ(state.ShowUpdateValue, 1);
  EXPECT_EQ(Stored(u"LastUpdateCheck"), u"3/15/2024");
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"1");
  EXPECT_EQ(Stored(u"CurrentVersion"), u"2.1");
  // CurrentURL is persisted only in scrambled form, while DownloadURL in the state stays plain.
  EXPECT_EQ(Stored(u"CurrentURL"), ScrambleText(u"https://dl.example/fw"));
  EXPECT_NE(Stored(u"CurrentURL"), u"https://dl.example/fw");
  EXPECT_TRUE(announcements.empty());
}

// Each case pairs a first reply line with the version that should be reported and stored, and with
// whether a notice follows. A version equal to the app's own "2.0" gives no notice. A tag in the
// wrong case, or with space outside it, yields an empty version.
TEST_F(UpdateCheck, AnyOtherNumericVersionIsNewAndOthersAreNot) {
  struct Case {
    std::string line1;
    std::u16string reported;
    bool notice;
  } cases[] = {
      {"<version>2.1</version>", u"2.1", true},
      {"<version>1.9</version>", u"1.9", true},  // any difference counts
      {"<version>2.0</version>", u"2.0", false},
      {"<version>2.1 beta</version>", u"2.1 beta", false},
      {"<version></version>", u"", false},
      {"<VERSION>2.1</VERSION>", u"", false},
      {" <version>2.1</version>", u"", false},
      {"<version>2.1</version> ", u"", false},
  };
  for (const auto& c : cases) {
    // Deleting the store before each case keeps the daily count and the earlier CurrentVersion of
    // one case from affecting the next.
    DeleteUpdateStore(store.Location());
    server.Script("/php/check2.php", Reply(c.line1, "<url>u</url>"));
    Run();
    EXPECT_EQ(state.ReportedVersion, c.reported) << c.line1;
    EXPECT_EQ(state.NewVersionFound, c.notice) << c.line1;
    // This also holds for the empty cases: Stored must return a value to equal u"", so
    // CurrentVersion is written even when it is empty.
    EXPECT_EQ(Stored(u"CurrentVersion"), c.reported) << c.line1;
  }
}

TEST_F(UpdateCheck, FiveSuccessfulChecksADayThenNoneUntilTheNextDay) {
  server.Script("/php/check2.php", VersionReply("2.1"));
  for (int run = 1; run <= 5; ++run) {
    Run();
    // All five runs send a request and raise the stored count, but only runs 1 to 4 end with a
    // notice; on the fifth run NewVersionFound is false.
    EXPECT_EQ(state.NewVersionFound, run < 5) << "run " << run;
    EXPECT_EQ(Stored(u"LastUpdateCheckCount"), IntToU16(run));
  }
  EXPECT_EQ(CheckRequests(), 5u);
  Run();  // the sixth start of the day sends nothing
  EXPECT_EQ(CheckRequests(), 5u);
  EXPECT_FALSE(state.NewVersionFound);
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"5");

  // A new date restarts the count at 1 and checks again.
  today = u"3/16/2024";
  Run();
  EXPECT_EQ(CheckRequests(), 6u);
  EXPECT_TRUE(state.NewVersionFound);
  EXPECT_EQ(Stored(u"LastUpdateCheck"), u"3/16/2024");
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"1");
}

// With ShowUpdate at 0 no request is made and LastUpdateCheck is never written. DownloadURL still
// comes from unscrambling the stored CurrentURL.
TEST_F(UpdateCheck, NotificationsOffSendNothingAndChangeNothing) {
  Store(u"ShowUpdate", u"0");
  Store(u"CurrentURL", ScrambleText(u"https://old.example/"));
  server.Script("/php/check2.php", VersionReply("2.1"));
  Run();
  EXPECT_EQ(CheckRequests(), 0u);
  EXPECT_EQ(state.ShowUpdateValue, 0);
  EXPECT_FALSE(state.NewVersionFound);
  EXPECT_EQ(state.DownloadURL, u"https://old.example/");  // as loaded from the store
  EXPECT_FALSE(Stored(u"LastUpdateCheck").has_value());
}

// Any ShowUpdate value other than 0 still sends the request and counts it. Only a value of 1 leads
// to a notice.
TEST_F(UpdateCheck, ShowUpdateOtherThanOneChecksButNeverAnnounces) {
  Store(u"ShowUpdate", u"2");
  server.Script("/php/check2.php", VersionReply("2.1"));
  Run();
  EXPECT_EQ(CheckRequests(), 1u);
  EXPECT_EQ(state.ShowUpdateValue, 2);
  EXPECT_FALSE(state.NewVersionFound);
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"1");
}

// Each case gives a reply the check must reject, the substring its error text must contain, and
// whether to aim at a host with no server. In every case nothing may be announced or stored.
TEST_F(UpdateCheck, FailuresAndRefusalsLeaveTheStoreAlone) {
  struct Case {
    const char* what;
    std::vector<TScriptedReply> replies;
    bool noServer;
    const char* recorded;
  } cases[] = {
      {"no server at all", {}, true, "HTTP Response:\r"},
      {"an ERROR reply", {{"ERROR: unknown product"}}, false, "INVALIDSERVERRESPONSE"},
      {"a reply that never ends", {{"", 200, "text/plain", true}}, false, "HTTP Response:\r"},
      {"an oversized reply", {{std::string(2 * 1024 * 1024, 'x')}}, false, "larger than"},
      {"an error status", {{"<version>2.1</version>", 500}}, false, "status 500"},
  };
  // A short timeout keeps the case with the never-ending reply quick.
  context.TimeoutMs = 300;
  const std::u16string realHost = context.Host;
  for (const auto& c : cases) {
    DeleteUpdateStore(store.Location());
    server.Script("/php/check2.php", c.replies);
    // Port 1 on loopback has no server, so both the https attempt and the http attempt fail to
    // connect.
    context.Host = c.noServer ? u"127.0.0.1:1" : realHost;
    Run();
    EXPECT_TRUE(state.CheckErrorFlag) << c.what;
    EXPECT_NE(Utf16ToUtf8(state.CheckErrorText).find(c.recorded), std::string::npos)
        << c.what << ": " << Utf16ToUtf8(state.CheckErrorText);
    EXPECT_FALSE(state.NewVersionFound) << c.what;
    EXPECT_TRUE(announcements.empty()) << c.what;
    EXPECT_FALSE(Stored(u"LastUpdateCheck").has_value()) << c.what;
    EXPECT_FALSE(Stored(u"CurrentVersion").has_value()) << c.what;
  }
  // Both attempts are on record when both fail.
  context.Host = u"127.0.0.1:1";
  Run();
  // When both attempts fail, the https record comes first. The http record follows after the
  // "\r\r" separator that AddCheckError puts between entries.
  EXPECT_EQ(Utf16ToUtf8(state.CheckErrorText).rfind("HTTPS Response:\r", 0), 0u);
  EXPECT_NE(Utf16ToUtf8(state.CheckErrorText).find("\r\rHTTP Response:\r"), std::string::npos);
}

TEST_F(UpdateCheck, TheImportantLineIsShownBeforeTheNoticeIsDecided) {
  // The important text is the sixth line of the reply. It is announced with the caption IMPORTANT
  // while NewVersionFound is still false.
  server.Script("/php/check2.php", Reply("<version>2.1</version>", "<url>u</url>",
                                         "<important>Please update now</important>"));
  Run();
  ASSERT_EQ(announcements.size(), 1u);
  EXPECT_EQ(announcements[0], u"IMPORTANT|Please update now");
  EXPECT_TRUE(announcedBeforeDecision);
  EXPECT_TRUE(state.NewVersionFound);

  announcements.clear();
  server.Script("/php/check2.php",
                Reply("<version>2.1</version>", "<url>u</url>", "<important>   </important>"));
  Run();
  EXPECT_TRUE(announcements.empty());
}

TEST_F(UpdateCheck, MissingPartsOfTheReplyLeaveTheirValuesEmpty) {
  // A reply with only a version line still gives a version and a notice. DownloadURL keeps the
  // address unscrambled from the store because there is no address line.
  server.Script("/php/check2.php", "<version>2.1</version>");
  Store(u"CurrentURL", ScrambleText(u"https://old.example/"));
  Run();
  EXPECT_EQ(state.ReportedVersion, u"2.1");
  EXPECT_EQ(state.DownloadURL, u"https://old.example/");  // no second line: kept
  EXPECT_TRUE(state.NewVersionFound);

  // An empty reply counts as a successful check, so LastUpdateCheckCount reaches 2, but it reports
  // no version and gives no notice.
  server.Script("/php/check2.php", "");
  Run();
  EXPECT_EQ(state.ReportedVersion, u"");
  EXPECT_FALSE(state.NewVersionFound);
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"2");  // an empty reply still counts
}

TEST_F(UpdateCheck, MachineFactsThatFailAreLeftOutAndForgivenByTheRetry) {
  server.Script("/php/check2.php", VersionReply("2.1"));
  // A failing machine fact sends its field empty but still present.
  context.MachineGuid = []() -> std::u16string { throw std::runtime_error("no guid"); };
  Store(u"Other", u"1");  // the store's file exists, so no folder can be made below it
  // This location lies below an existing file, so no store can be opened and state.UpdateStore
  // stays null. The check still succeeds, because the errors recorded before the http retry are
  // dropped.
  context.StoreLocation = store.Location() + u"/not-a-folder/update-check.ini";
  Run();
  // The http retry drops what was recorded before it.
  EXPECT_FALSE(state.CheckErrorFlag) << Utf16ToUtf8(state.CheckErrorText);
  EXPECT_EQ(server.Requests().back().Field("guid"), "");
  EXPECT_TRUE(server.Requests().back().HasField("guid"));
  EXPECT_EQ(state.UpdateStore, nullptr);
  EXPECT_TRUE(state.NewVersionFound);
}

TEST_F(UpdateCheck, AStoredAddressThatIsNotScrambledTextGivesNoAddress) {
  // With ShowUpdate at 0 no request is made, so DownloadURL can only come from unscrambling the
  // stored CurrentURL. Stored text that fails to unscramble gives an empty address.
  Store(u"ShowUpdate", u"0");
  for (const std::u16string stored : {u"ZZ", u"1", u"https://plain.example/"}) {
    Store(u"CurrentURL", stored);
    Run();
    EXPECT_EQ(state.DownloadURL, u"") << Utf16ToUtf8(stored);
  }
}

// The check runs on TChecker's worker, and WaitFor is given up to 30000 ms. CheckDone is atomic
// and read with acquire ordering before the plain field NewVersionFound is read.
TEST_F(UpdateCheck, TheWorkerSetsDoneLast) {
  server.Script("/php/check2.php", VersionReply("2.1"));
  ResetCheckState(state);
  TChecker checker(state, context);
  checker.Start();
  ASSERT_TRUE(checker.WaitFor(30000));
  EXPECT_TRUE(state.CheckDone.load(std::memory_order_acquire));
  EXPECT_TRUE(state.NewVersionFound);
}

// The tag argument is lowered, but the tags in the line must already be lowercase. The line must
// be exactly the opening tag, the value and the closing tag, with nothing before or after. Space
// inside the value is kept. Anything else, including an empty tag, gives an empty value.
TEST(UpdateCheckParts, ExtractTagValueTakesExactlyOneTagAroundTheLine) {
  struct Case {
    std::u16string line, tag, value;
  } cases[] = {
      {u"<version>2.1</version>", u"version", u"2.1"},
      {u"<version>2.1</version>", u"VERSION", u"2.1"},  // the tag is lowered
      {u"<version> 2.1 </version>", u"version", u" 2.1 "},
      {u"<version></version>", u"version", u""},
      {u"<VERSION>2.1</VERSION>", u"version", u""},
      {u" <version>2.1</version>", u"version", u""},
      {u"<version>2.1</version>\t", u"version", u""},
      {u"<version>2.1", u"version", u""},
      {u"<url>x</url>", u"version", u""},
      {u"", u"version", u""},
      {u"<>x</>", u"", u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractTagValue(c.line, c.tag), c.value) << Utf16ToUtf8(c.line);
}

TEST(UpdateCheckParts, ScrambledTextComesBackAndAnythingElseGivesNothing) {
  for (const std::u16string text :
       {u"", u"h", u"https://www.halvern.example/download/foldwatch/?v=2.1&x=ü€😀"}) {
    const std::u16string scrambled = ScrambleText(text);
    // The scrambled form has two characters per UTF-8 byte of the input, so "h" gives 2 characters
    // and "" gives none. It unscrambles the same in lower case, and a trailing unpaired character
    // is ignored.
    EXPECT_EQ(scrambled.size(), 2 * Utf16ToUtf8(text).size());
    EXPECT_EQ(UnscrambleText(scrambled), text);
    EXPECT_EQ(UnscrambleText(LowerAscii(scrambled)), text);
    EXPECT_EQ(UnscrambleText(scrambled + u"7"), text);  // a last unpaired digit is ignored
  }
  // The stored form stays readable by every later version: the constants must not change.
  EXPECT_EQ(ScrambleText(u"https://x"), u"DF729674DAF891CC2E");
  // Any text with a character outside the scrambled alphabet, or with surrounding space,
  // unscrambles to empty.
  for (const std::u16string bad : {u"ZZ", u"0G", u"+1", u" 1", u"1 "}) {
    EXPECT_EQ(UnscrambleText(bad), u"") << Utf16ToUtf8(bad);
  }
}

TEST(UpdateCheckParts, ReplyLinesSplitAtAnyLineEnd) {
  // CR LF, lone CR and lone LF each end a line. A final line end adds no empty line, so "a\r\n"
  // gives one line and "a\n\n" gives "a" and "".
  EXPECT_EQ(SplitReplyLines(u""), std::vector<std::u16string>{});
  EXPECT_EQ(SplitReplyLines(u"a"), std::vector<std::u16string>{u"a"});
  EXPECT_EQ(SplitReplyLines(u"a\r\nb\rc\nd"),
            (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(SplitReplyLines(u"a\r\n"), std::vector<std::u16string>{u"a"});
  EXPECT_EQ(SplitReplyLines(u"a\n\n"), (std::vector<std::u16string>{u"a", u""}));
  EXPECT_EQ(SplitReplyLines(u"\r\n\r\n"), (std::vector<std::u16string>{u"", u""}));
}

// The text is read as a signed 32-bit number. Leading spaces and a sign are allowed, and "$", "0x"
// and "x" mark hexadecimal, so "$1F" gives 31. Trailing characters, a bare prefix, a fraction, or
// a value outside the int32 range such as 2147483648 fail.
TEST(UpdateCheckParts, IntegersReadAsTheVersionTestReadsThem) {
  struct Case {
    std::u16string text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {u"21", true, 21},
      {u"  21", true, 21},
      {u"+21", true, 21},
      {u"-21", true, -21},
      {u"$1F", true, 31},
      {u"0x1f", true, 31},
      {u"x10", true, 16},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, -2147483647 - 1},
      {u"2147483648", false, 0},
      {u"21 ", false, 0},
      {u"21b", false, 0},
      {u"", false, 0},
      {u" ", false, 0},
      {u"-", false, 0},
      {u"$", false, 0},
      {u"0x", false, 0},
      {u"1.0", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t value = 0;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << Utf16ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(value, c.value) << Utf16ToUtf8(c.text);
    }
  }
}

TEST(UpdateCheckParts, FailuresAreKeptOldestFirstAndBlankOnesNot) {
  TCheckState state;
  // Text made only of whitespace is not recorded and does not set the flag. Other entries are kept
  // as given, inner spaces included, oldest first and joined by "\r\r".
  state.AddCheckError(u" \r\n\t");
  EXPECT_FALSE(state.CheckErrorFlag);
  state.AddCheckError(u"first");
  state.AddCheckError(u" second ");
  EXPECT_TRUE(state.CheckErrorFlag);
  EXPECT_EQ(state.CheckErrorText, u"first\r\r second ");
  state.ClearCheckErrors();
  EXPECT_FALSE(state.CheckErrorFlag);
  EXPECT_EQ(state.CheckErrorText, u"");
}

}  // namespace
}  // namespace fw
