// foldwatch-cli end to end, on real folders: natively on Linux, under Wine for Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "platform/files.h"
#include "platform/journal.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::ChildProcess;
using test::TempTree;

std::string NoCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::string t = NoCr(text);
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') {
      lines.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Cli : public testing::Test {
 protected:
  std::string Root() const { return Utf16ToUtf8(watched.RootText(true)); }
  std::u16string LogPath() const { return side.RootText(true) + u"log.csv"; }

  bool Start(std::vector<std::u16string> extra = {}) {
    std::vector<std::u16string> args{watched.RootText(true)};
    args.insert(args.end(), extra.begin(), extra.end());
    return cli.Start(test::TestPath(FW_CLI_PATH), args);
  }
  // Until a probe file shows in the output: the watch is running from then on.
  bool AwaitListing() {
    return test::ProbeUntilSeen(
        watched,
        [&](const std::string& probe) {
          return cli.WaitForStdout([&](const std::string& out) { return Contains(out, probe); },
                                   100);
        },
        {}, 200);
  }
  // A copy of the action probe in the side folder, named `name`; its full path.
  std::u16string CopyProbe(const std::string& name) {
    const std::filesystem::path from(test::TestPath(FW_ACTION_PROBE));
    const auto probe = side.Path(name + from.extension().string());
    std::filesystem::copy_file(from, probe);
    return probe.u16string();
  }
  bool AwaitWatching() {
    return cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }, 60000);
  }
  std::string Run(const std::vector<std::u16string>& args, int& code) {
    ChildProcess p;
    if (!p.Start(test::TestPath(FW_CLI_PATH), args)) return "(not started)";
    code = p.Wait();
    return NoCr(p.Stdout() + p.Stderr());
  }

  TempTree watched, side;
  ChildProcess cli;
};

TEST_F(Cli, VersionAndHelp) {
  int code = -1;
  EXPECT_EQ(Run({u"--version"}, code), "Foldwatch 2.0\n");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(Contains(Run({u"--help"}, code), "Usage: foldwatch-cli FOLDER"));
  EXPECT_EQ(code, 0);
}

// --journal where no journal can take the changes: a build without one refuses it at the start
// (status 2); where the journal is not running it is said once, and every change is listed on
// standard output, so nothing is lost.
TEST_F(Cli, JournalThatCannotBeHadIsRefusedOrSaidOnceWithNothingLost) {
  if (!JournalAvailable()) {
    int code = -1;
    const std::string out = Run({watched.RootText(), u"--journal"}, code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_TRUE(Contains(out, "foldwatch-cli: --journal is not available in this build")) << out;
    return;
  }
  if (std::filesystem::exists("/run/systemd/journal/socket")) {
    GTEST_SKIP() << "a journal runs here (cli_journal_fields reads what it takes)";
  }
  ASSERT_TRUE(Start({u"--journal"}));
  ASSERT_TRUE(AwaitWatching()) << cli.Stderr();
  watched.Write("a.txt");
  watched.Write("b.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) {
    return Contains(o, "\tAdded\t") && Contains(o, "a.txt") && Contains(o, "b.txt");
  })) << cli.Stdout();
  cli.Interrupt();
  EXPECT_EQ(cli.Wait(), 0);
  const std::string err = cli.Stderr();
  const std::string said = "foldwatch-cli: --journal: no journal is running here";
  EXPECT_TRUE(Contains(err, said)) << err;
  EXPECT_EQ(err.find(said), err.rfind(said)) << err;  // once
}

TEST_F(Cli, BadCommandLinesExitWithTwoAndSayWhy) {
  const std::pair<std::vector<std::u16string>, std::string> table[] = {
      {{}, "no folder given"},
      {{u"a", u"--bogus"}, "unknown option --bogus"},
      {{u"a", u"--log"}, "option --log needs a value"},
      {{u"a", u"--actions", side.RootText(true) + u"none.csv"}, "the actions file does not exist"},
      {{u"a", u"--actions", side.RootText()}, "the actions file is a folder: "},
      {{u"a", u"--actions", side.RootText(true) + u"empty-file.csv"},
       ", line 2: no file after \"|\"; the line is not loaded"},
      {{u"a", u"--actions", side.RootText(true) + u"further-bar.csv"},
       ", line 2: a further \"|\" after the file's path, which cannot hold one; the line is not "
       "loaded"},
      {{u"a", u"--actions", side.RootText(true) + u"large.csv"},
       "the actions file cannot be read: "
       "Larger than 1048576 bytes: "},
      // Masks are checked before anything is watched.
      {{watched.RootText(), u"--exclude", u"*.zip;[a"}, "'[a' is an invalid mask at (3)."},
      {{watched.RootText(), u"--include", u"a[]"}, "'a[]' is an invalid mask at (3)."},
      // strftime is not the format language: refused, and the language named.
      {{u"a", u"--datetime-format", u"%Y-%m-%d"},
       "option --datetime-format: %Y is strftime's; the time is written in the program's format "
       "language, such as \"yyyy-mm-dd hh:nn:ss\""},
      {{u"a", u"-e", u"added,created"}, "the kinds are Added, Modified, Removed, RenamedOld"},
      {{u"a", u"--exlude", u"*.o"}, "unknown option --exlude (did you mean --exclude?)"},
      {{u"a", u"-0", u"--json"}, "--null cannot be used with --json"},
      // The command of --exec is looked for before anything is watched.
      {{watched.RootText(), u"--exec", u"no-such-program-here", u"-x"},
       "the command of --exec is not found: no-such-program-here (looked up in PATH)"},
      {{watched.RootText(), u"--exec", side.RootText(true) + u"none"},
       "the command of --exec is not found: " + Utf16ToUtf8(side.RootText(true)) + "none\n"},
      // What --publish names is checked at the start; a build without MQTT refuses it.
      {{watched.RootText(), u"--publish", u"mqtt://u@127.0.0.1:1/fw", u"--publish-password-file",
        side.RootText(true) + u"none"},
       FW_HAVE_MQTT ? "the password file cannot be opened"
                    : "--publish is not available in this build"},
  };
  side.Write("empty-file.csv", "Added|x\r\nAdded||y\r\n");
  side.Write("further-bar.csv", "Added|x\r\nAdded|/opt/a|b\r\n");
  side.Write("large.csv", std::string((1 << 20) + 1, '|'));
  for (const auto& [args, message] : table) {
    int code = -1;
    const std::string out = Run(args, code);
    EXPECT_EQ(code, 2) << out;
    EXPECT_TRUE(Contains(out, message)) << out;
  }
}

TEST_F(Cli, AFolderThatCannotBeOpenedIsTheStartErrorWithAFullStop) {
  int code = -1;
  const std::u16string missing = watched.RootText(true) + u"missing";
  const std::string out = Run({missing}, code);
  EXPECT_EQ(code, 1);
  // The system's code and its words for it.
  EXPECT_TRUE(Contains(
      out, "Error trying to create file handle for \"" + Utf16ToUtf8(missing) + "\". Error code: "))
      << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Error code: ([0-9]+) \((.+)\)\.\r?\n)")))
      << out;
  EXPECT_EQ(m[2].str(), Utf16ToUtf8(SystemErrorText(std::stoi(m[1].str()))));
  EXPECT_EQ(out.substr(out.size() - 2), ".\n") << out;
}

TEST_F(Cli, ALogFolderThatCannotBeWrittenStopsTheStart) {
  int code = -1;
  const std::u16string log = side.RootText(true) + u"no" + PathDelimiter() + u"log.csv";
  const std::string out = Run({watched.RootText(true), u"--log", log}, code);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Contains(out, "ERROR: Cannot write to file: " + Utf16ToUtf8(log))) << out;
}

TEST_F(Cli, ListsChangesThatPassThePatternsAndLogsThemInTheLogFormat) {
  ASSERT_TRUE(Start({u"--log", LogPath(), u"--datetime-format", u"'T'"}));
  ASSERT_TRUE(AwaitListing()) << cli.Stderr();
  watched.Write("archive.zip", "x");
  watched.Write("a,b.txt");
  watched.MakeDir("sub");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "sub"); }));
  watched.Write("sub/end.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "end.txt"); }));
  const std::string d(1, static_cast<char>(PathDelimiter()));
  std::vector<std::string> rows;
  for (const auto& line : Lines(cli.Stdout())) {
    if (!Contains(line, "probe-") && Contains(line, "\tAdded\t")) rows.push_back(line);
  }
  EXPECT_FALSE(Contains(cli.Stdout(), "archive.zip"));
  ASSERT_GE(rows.size(), 3u) << cli.Stdout();
  EXPECT_EQ(rows[0], "T\tAdded\t" + Root() + "a,b.txt");
  EXPECT_EQ(rows[1], "T\tAdded\t" + Root() + "sub");
  EXPECT_EQ(rows.back(), "T\tAdded\t" + Root() + "sub" + d + "end.txt");
  // The log: header, then one line per listed change, quoted where needed, CR LF, no mark.
  const std::string log = side.Read("log.csv");
  ASSERT_EQ(log.rfind("Datetime,Event,Filename\r\n", 0), 0u) << log;
  EXPECT_TRUE(Contains(log, "\r\nT,Added,\"" + Root() + "a,b.txt\"\r\n")) << log;
  EXPECT_TRUE(Contains(log, "\r\nT,Added," + Root() + "sub\r\n")) << log;
  EXPECT_FALSE(Contains(log, "archive"));
  // Every listed change is logged, the header on top. A change is logged before it is
  // written to standard output, and a late one (Windows reports a new file's write after it)
  // may still be on its way through the pipe: wait until the two agree.
  std::string last;
  std::size_t listed = 0, logged = 0;
  cli.WaitForStdout([&](const std::string& out) {
    last = side.Read("log.csv");
    listed = 0;
    for (const auto& line : Lines(out))
      listed += line.empty() ? 0 : 1;
    logged = 0;
    for (std::size_t p = last.find("\r\n"); p != std::string::npos; p = last.find("\r\n", p + 2))
      ++logged;
    return logged == listed + 1;
  });
  EXPECT_EQ(logged, listed + 1) << last;
  EXPECT_EQ(NoCr(last).size() + logged, last.size());  // every line ends with CR LF, no bare LF
}

TEST_F(Cli, JsonOutputHasOneObjectPerLine) {
  ASSERT_TRUE(Start({u"--json", u"--datetime-format", u"'T'"}));
  ASSERT_TRUE(AwaitListing());
  watched.Write("j.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "j.txt"); }));
  watched.Rename("j.txt", "k.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "k.txt"); }));
  std::string root = Root();
  std::string escaped;
  for (char c : root) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  // "time_iso" is there whatever the format of "time": the instant with its offset.
  const std::string out = std::regex_replace(
      cli.Stdout(),
      std::regex(R"("time_iso":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3})"
                 R"([+-][0-9]{2}:[0-9]{2}")"),
      R"("time_iso":"ISO")");
  // The kind where the system says it (Linux), the old path of a rename's second half, and the
  // watched folder the change belongs to.
  const std::string kind = Contains(out, R"(,"kind":"file")") ? R"(,"kind":"file")" : "";
  // The folder as it was given (on Windows here with its trailing delimiter).
  const std::string given =
      Contains(out, ",\"folder\":\"" + escaped + "\"")
          ? escaped
          : escaped.substr(0, escaped.size() - (escaped.ends_with("\\\\") ? 2 : 1));
  const std::string folder = ",\"folder\":\"" + given + "\"";
  EXPECT_TRUE(Contains(out, "{\"time\":\"T\",\"time_iso\":\"ISO\",\"event\":\"Added\",\"path\":\"" +
                                escaped + "j.txt\"" + kind + folder + "}"))
      << cli.Stdout();
  EXPECT_TRUE(Contains(out, "\"event\":\"RenamedNew\",\"path\":\"" + escaped + "k.txt\"" + kind +
                                ",\"from\":\"" + escaped + "j.txt\"" + folder + "}"))
      << cli.Stdout();
}

// Scripts wait for this line on standard error: from then on every folder is watched. Once
// per run; --quiet leaves it out.
TEST_F(Cli, SaysOnceOnStandardErrorWhenEveryFolderIsWatched) {
  watched.MakeDir("a");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
  // Linux counts the folders; Windows watches the tree as a whole. Then the time it took.
  const std::string err = NoCr(cli.Stderr());
  EXPECT_TRUE(std::regex_match(
      err, std::regex(R"((Watching 2 folders|Watching the folder and its subfolders))"
                      R"( \(ready in [0-9]+ ms\)\n)")))
      << err;
  ASSERT_TRUE(AwaitListing());
  EXPECT_EQ(NoCr(cli.Stderr()), err);

  ChildProcess quiet;
  ASSERT_TRUE(quiet.Start(test::TestPath(FW_CLI_PATH), {watched.RootText(), u"--quiet"}));
  ASSERT_TRUE(test::ProbeUntilSeen(watched, [&](const std::string& probe) {
    return quiet.WaitForStdout([&](const std::string& o) { return Contains(o, probe); }, 100);
  }));
  EXPECT_EQ(quiet.Stderr(), "");
}

TEST_F(Cli, ActionsStartWithTheChangedPath) {
  const std::filesystem::path probeFrom(test::TestPath(FW_ACTION_PROBE));
  const auto probe = side.Path("act" + probeFrom.extension().string());
  std::filesystem::copy_file(probeFrom, probe);
  side.Write("actions.csv",
             "\xEF\xBB\xBF"
             "Added|" +
                 Utf16ToUtf8(probe.u16string()) + "\r\n");
  ASSERT_TRUE(
      Start({u"--actions", side.RootText(true) + u"actions.csv", u"--include", u"go*;probe*"}));
  ASSERT_TRUE(AwaitListing()) << cli.Stderr();
  watched.Write("go.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "go.txt"); }));
  // The probe writes its lines one by one: wait for the whole record.
  const std::string record = "1\n" + Root() + "go.txt\n";
  std::string recorded;
  for (int i = 0; i < 1000 && !Contains(recorded, record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recorded = side.Read("act.out");
  }
  EXPECT_TRUE(Contains(recorded, record)) << recorded;
}

// --event: the kinds not asked for are neither written nor logged. Probes are seen by their
// removal, the kind that is listed.
TEST_F(Cli, OnlyTheKindsOfEventAreListedAndLogged) {
  ASSERT_TRUE(
      Start({u"--event=removed,RenamedNew", u"--log", LogPath(), u"--datetime-format", u"'T'"}));
  ASSERT_TRUE(test::ProbeUntilSeen(
      watched,
      [&](const std::string& probe) {
        watched.Remove(probe);
        return cli.WaitForStdout(
            [&](const std::string& o) { return Contains(o, "\tRemoved\t" + Root() + probe); }, 100);
      },
      {}, 200))
      << cli.Stderr();
  watched.Write("a.txt", "1");
  watched.Append("a.txt", "2");
  watched.Rename("a.txt", "b.txt");
  watched.Remove("b.txt");
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) {
    return Contains(NoCr(o), "T\tRemoved\t" + Root() + "b.txt\n");
  }));
  const std::string out = NoCr(cli.Stdout());
  EXPECT_TRUE(Contains(out, "T\tRenamedNew\t" + Root() + "b.txt\n")) << out;
  for (const char* kind : {"\tAdded\t", "\tModified\t", "\tRenamedOld\t"})
    EXPECT_FALSE(Contains(out, kind)) << out;
  // The log has what was written, no more: each line of the output is a line of the log.
  std::size_t listed = 0;
  for (const auto& line : Lines(out)) {
    ++listed;
    std::string logged = line;
    std::replace(logged.begin(), logged.end(), '\t', ',');
    EXPECT_TRUE(Contains(side.Read("log.csv"), "\r\n" + logged + "\r\n")) << logged;
  }
  const std::string log = side.Read("log.csv");
  EXPECT_EQ(static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')), listed + 1) << log;
}

// --once: the first listed change is written and logged, then the program ends with status 0.
TEST_F(Cli, OnceEndsAfterTheFirstListedChangeWithStatusZero) {
  ASSERT_TRUE(Start({u"-1", u"--log", LogPath()}));
  // Any probe: the program ends after the first one listed, however late that comes.
  ASSERT_TRUE(test::ProbeUntilSeen(
      watched,
      [&](const std::string&) {
        return cli.WaitForStdout([&](const std::string& out) { return Contains(out, "probe-"); },
                                 100);
      },
      {}, 200))
      << cli.Stderr();
  EXPECT_EQ(cli.Wait(60000), 0) << cli.Stderr();
  const std::vector<std::string> lines = Lines(cli.Stdout());
  ASSERT_EQ(lines.size(), 1u) << cli.Stdout();
  EXPECT_TRUE(Contains(lines[0], "\tAdded\t" + Root() + "probe-")) << lines[0];
  std::string logged = lines[0];
  std::replace(logged.begin(), logged.end(), '\t', ',');
  EXPECT_EQ(side.Read("log.csv"), "Datetime,Event,Filename\r\n" + logged + "\r\n");
}

// --timeout: status 4 when nothing was listed for that long; changes that are not listed (here
// of a kind not asked for) do not count.
TEST_F(Cli, TimeoutEndsWithStatusFourWhenNothingIsListed) {
  ChildProcess idle;
  ASSERT_TRUE(idle.Start(test::TestPath(FW_CLI_PATH), {watched.RootText(), u"-qt", u"1"}));
  EXPECT_EQ(idle.Wait(120000), 4) << idle.Stderr();
  EXPECT_EQ(idle.Stdout(), "");
  EXPECT_EQ(idle.Stderr(), "");

  ASSERT_TRUE(Start({u"--timeout=1", u"-e", u"removed"}));
  int code = -1;
  for (int i = 0; i < 2000 && code == -1; ++i) {
    watched.Write("f" + std::to_string(i));
    code = cli.Wait(50);
  }
  EXPECT_EQ(code, 4) << cli.Stderr();
  EXPECT_EQ(cli.Stdout(), "");
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// One instant for every form of a change's time: "time" (--time epoch), "time_iso" with its
// offset, and the log's local time (--datetime-format) agree to the millisecond.
TEST_F(Cli, TheTimeFormsOfAChangeShowOneInstant) {
  ASSERT_TRUE(Start({u"--json", u"--time", u"epoch", u"--log", LogPath(), u"--datetime-format",
                     u"yyyy-mm-dd'T'hh:nn:ss.zzz"}));
  ASSERT_TRUE(AwaitListing()) << cli.Stderr();
  watched.Write("t.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "t.txt"); }));
  std::smatch m;
  const std::string out = cli.Stdout();
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex(R"re(\{"time":"([0-9]+)\.([0-9]{3})","time_iso":"([0-9]{4})-([0-9]{2})-)re"
                 R"re(([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\.([0-9]{3})([+-])([0-9]{2}):)re"
                 R"re(([0-9]{2})","event":"Added","path":"[^"]*t\.txt"[,}])re")))
      << out;
  auto n = [&](std::size_t i) { return std::stoll(m[i].str()); };
  const long long epochMs = n(1) * 1000 + n(2);
  const long long offsetMinutes = (m[10].str() == "-" ? -1 : 1) * (n(11) * 60 + n(12));
  const long long localMs =
      ((DaysFromCivil(n(3), n(4), n(5)) * 24 + n(6)) * 60 + n(7)) * 60000 + n(8) * 1000 + n(9);
  EXPECT_EQ(localMs - offsetMinutes * 60000, epochMs) << m[0];
  const std::string iso = m[0].str().substr(m[0].str().find("time_iso") + 11, 23);
  EXPECT_TRUE(cli.WaitForStdout([&](const std::string&) {
    return Contains(side.Read("log.csv"), "\r\n" + iso + ",Added,");
  })) << side.Read("log.csv")
      << iso;
}

// A name of the burst tests: "f00" to "f39".
std::string BurstName(int i) {
  return "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// --debounce: a burst of changes starts each action once per changed path, never more than
// --max-actions at once; at --timeout what waits is still started and waited for.
TEST_F(Cli, DebouncedActionsStartOncePerPathAndNeverAboveTheCap) {
  const std::u16string probe = CopyProbe("act");
  side.MakeDir("act.running");
  side.Write("actions.csv", "\xEF\xBB\xBFModified|" + Utf16ToUtf8(probe) + "\r\n");
  ASSERT_TRUE(Start({u"--actions", side.RootText(true) + u"actions.csv", u"-e", u"modified",
                     u"--debounce", u"300", u"--max-actions", u"2", u"-t", u"3"}));
  ASSERT_TRUE(AwaitWatching()) << cli.Stderr();
  // Each file changed three times, the files in turn: a change is listed each time.
  std::multiset<std::string> expected;
  for (const char* content : {"a", "b", "c"}) {
    for (int i = 0; i < 40; ++i)
      watched.Append(BurstName(i), content);
  }
  for (int i = 0; i < 40; ++i)
    expected.insert(Root() + BurstName(i));
  ASSERT_EQ(cli.Wait(120000), 4) << cli.Stderr();
  // Every action ended before the program did: the records are whole.
  std::multiset<std::string> started;
  const std::vector<std::string> records = Lines(side.Read("act.out"));
  for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
    EXPECT_EQ(records[i], "1");
    started.insert(records[i + 1]);
  }
  EXPECT_EQ(started, expected) << side.Read("act.out");
  const std::vector<std::string> together = Lines(side.Read("act.together"));
  EXPECT_EQ(together.size(), 40u);
  for (const auto& n : together)
    EXPECT_TRUE(n == "1" || n == "2") << side.Read("act.together");
}

// --exec: one run for a burst, its paths each once on standard input in the order they came;
// a failing run is said, and watching goes on to the next burst.
TEST_F(Cli, ExecRunsOnceForABurstWithEveryPathOnceOnItsInput) {
  const std::u16string probe = CopyProbe("burst");
  ASSERT_TRUE(Start({u"--debounce", u"1000", u"--exec", probe, u"--read-stdin", u"--exit", u"3"}));
  ASSERT_TRUE(AwaitWatching()) << cli.Stderr();
  std::string expected = "run\n";
  for (const char* content : {"a", "b"}) {
    for (int i = 0; i < 40; ++i)
      watched.Append(BurstName(i), content);
  }
  for (int i = 0; i < 40; ++i)
    expected += Root() + BurstName(i) + "\n";
  const std::string failed =
      "foldwatch-cli: the command ended with exit status 3; watching goes on";
  ASSERT_TRUE(cli.WaitForStderr([&](const std::string& e) { return Contains(e, failed); }, 60000))
      << cli.Stderr();
  watched.Write("late.txt");
  expected += "run\n" + Root() + "late.txt\n";
  ASSERT_TRUE(cli.WaitForStderr(
      [&](const std::string& e) { return Contains(e.substr(e.find(failed) + 1), failed); }, 60000))
      << cli.Stderr();
  EXPECT_EQ(side.Read("burst.in"), expected);
  EXPECT_TRUE(Contains(cli.Stdout(), "\tAdded\t" + Root() + "late.txt")) << cli.Stdout();
}

// Changes while the command runs make exactly one more run after it, with their paths
// (NUL-ended with -0). At --timeout the run that waits is started and waited for.
TEST_F(Cli, ChangesDuringARunMakeExactlyOneMoreRun) {
  const std::u16string probe = CopyProbe("gated");
  const std::u16string gate = side.RootText(true) + u"gate";
  ASSERT_TRUE(Start({u"-0", u"-t", u"4", u"--exec", probe, u"--read-stdin", u"--wait-for", gate}));
  ASSERT_TRUE(AwaitWatching()) << cli.Stderr();
  watched.Write("a.txt", "1");
  const std::string first = "run\n" + Root() + "a.txt" + std::string(1, '\0');
  for (int i = 0; i < 6000 && side.Read("gated.in") != first; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(side.Read("gated.in"), first);
  watched.Write("b.txt", "1");
  watched.Write("c.txt", "1");
  watched.Append("b.txt", "2");
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) { return Contains(o, "c.txt"); }));
  // The first run sees the gate and removes it; the second, with b and c, waits for another.
  side.Write("gate");
  for (int i = 0; i < 6000 && std::filesystem::exists(side.Path("gate")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  side.Write("gate");
  EXPECT_EQ(cli.Wait(120000), 4) << cli.Stderr();
  EXPECT_EQ(side.Read("gated.in"), first + "run\n" + Root() + "b.txt" + std::string(1, '\0') +
                                       Root() + "c.txt" + std::string(1, '\0'));
}

}  // namespace
}  // namespace fw
