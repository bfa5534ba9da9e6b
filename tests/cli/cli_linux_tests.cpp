// What only Linux has: stop signals, names that are bytes, paths of the shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "platform/console.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/fanotify_probe.h"
#include "support/named_writer_linux.h"
#include "support/probe.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::ChildProcess;
using test::TempTree;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Until a probe file shows in the output: the watch is running from then on.
bool AwaitListing(ChildProcess& cli, const TempTree& watched) {
  return test::ProbeUntilSeen(
      watched,
      [&](const std::string& probe) {
        return cli.WaitForStdout([&](const std::string& o) { return Contains(o, probe); }, 100);
      },
      {}, 200);
}

class CliLinux : public testing::TestWithParam<bool> {};

// Ctrl+C and SIGTERM end watching with exit code 0 and nothing lost that was listed.
TEST_P(CliLinux, StopSignalEndsCleanlyWithEverythingListed) {
  TempTree watched, side;
  ChildProcess cli;
  const std::u16string log = side.RootText(true) + u"log.csv";
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {watched.RootText(), u"--log", log}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  for (int i = 0; i < 300; ++i)
    watched.Write("f" + std::to_string(i));
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "/f299\n"); }));
  cli.Interrupt(GetParam());
  EXPECT_EQ(cli.Wait(), 0);
  const std::string logText = side.Read("log.csv");
  for (int i = 0; i < 300; ++i) {
    const std::string name = "/f" + std::to_string(i);
    EXPECT_TRUE(Contains(cli.Stdout(), name + "\n")) << name;
    EXPECT_TRUE(Contains(logText, name + "\r\n")) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliLinux, testing::Values(false, true),
                         [](const auto& p) { return p.param ? "SIGTERM" : "SIGINT"; });

TEST(CliBytes, ANameThatIsNotUtf8KeepsItsBytesInTheOutputAndTheLog) {
  TempTree watched, side;
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        {watched.RootText(), u"--log", side.RootText(true) + u"log.csv"}));
  const std::string name = "caf\xE9-\xFF.bin";
  ASSERT_TRUE(AwaitListing(cli, watched));
  watched.Write(name);
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) { return Contains(o, name); }));
  const std::string path = watched.Root().string() + "/" + name;
  EXPECT_TRUE(Contains(cli.Stdout(), "\tAdded\t" + path + "\n"));
  EXPECT_TRUE(Contains(side.Read("log.csv"), ",Added," + path + "\r\n"));
}

// With --json a name that is not UTF-8 still gives valid UTF-8 JSON: its undecodable bytes are
// \udcXX escapes in "path", and "path_base64" has the name's bytes. A strict parser checks it.
TEST(CliBytes, ANameThatIsNotUtf8IsValidJsonWithItsBytesBeside) {
  TempTree watched, side;
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {watched.RootText(), u"--json"}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  watched.Write("caf\xE9-\xFF.bin");
  watched.Write("plain.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "plain.txt"); }));
  side.Write("out.json", cli.Stdout());
  const std::string root = watched.Root().string();
  ChildProcess check;
  ASSERT_TRUE(
      check.Start(u"/usr/bin/python3",
                  {u"-c",
                   u"import base64, json, sys\n"
                   u"rows = [json.loads(line) for line in open(sys.argv[1], 'rb').read()"
                   u".decode('utf-8', 'strict').splitlines()]\n"
                   u"odd = [r for r in rows if r['path'].endswith('.bin')]\n"
                   u"plain = [r for r in rows if r['path'].endswith('plain.txt')]\n"
                   u"assert len(odd) == 1 and len(plain) == 1, rows\n"
                   u"assert odd[0]['path'] == sys.argv[2] + '/caf\\udce9-\\udcff.bin', odd[0]\n"
                   u"assert base64.b64decode(odd[0]['path_base64']) == "
                   u"sys.argv[2].encode() + b'/caf\\xe9-\\xff.bin', odd[0]\n"
                   u"assert 'path_base64' not in plain[0], plain[0]\n"
                   u"print('valid')\n",
                   side.RootText(true) + u"out.json", Utf8ToUtf16(root)}));
  EXPECT_EQ(check.Wait(), 0) << check.Stderr();
  EXPECT_EQ(check.Stdout(), "valid\n") << check.Stderr() << cli.Stdout();
}

// A relative folder (".") is made a full path before watching starts: every listed path is full.
TEST(CliPaths, ARelativeFolderListsFullPaths) {
  TempTree watched;
  watched.MakeDir("sub");
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(u"/bin/sh", {u"-c", u"cd \"$0/sub\" && exec \"$1\" ..", watched.RootText(),
                                     test::TestPath(FW_CLI_PATH)}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  watched.Write("sub/here.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "here.txt"); }));
  EXPECT_TRUE(Contains(cli.Stdout(), "\tAdded\t" + watched.Root().string() + "/sub/here.txt\n"))
      << cli.Stdout();
}

// Once the line says so, every folder of a deep tree is watched: files made right after it in
// the deepest folders are all listed.
TEST(CliReady, AfterTheLineEveryFolderIsWatched) {
  TempTree watched;
  std::vector<std::string> leaves;
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) {
      leaves.push_back("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c/d");
      watched.MakeDir(leaves.back());
    }
  }
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {watched.RootText()}));
  ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "\n"); }));
  EXPECT_TRUE(
      std::regex_match(cli.Stderr(), std::regex("Watching " + std::to_string(1 + 5 + 25 * 3) +
                                                R"( folders \(ready in [0-9]+ ms\)\n)")))
      << cli.Stderr();
  for (const auto& leaf : leaves)
    watched.Write(leaf + "/f");
  ASSERT_TRUE(cli.WaitForStdout(
      [&](const std::string& o) { return Contains(o, "/" + leaves.back() + "/f\n"); }));
  for (const auto& leaf : leaves) {
    EXPECT_TRUE(cli.WaitForStdout([&](const std::string& o) {
      return Contains(o, "/" + leaf + "/f\n");
    })) << leaf;
  }
  // Folders made later change the count the watch reports, not the line: it is said once.
  watched.MakeDir("later/x");
  watched.Write("later/x/f");
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) { return Contains(o, "/later/x/f\n"); }));
  const std::string err = cli.Stderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// The patterns are fixed for the run: folders they leave out whole are not watched, and the
// ready line says how many.
TEST(CliReady, FoldersThePatternsLeaveOutAreNotWatchedAndCounted) {
  TempTree watched;
  watched.MakeDir("node_modules/a/b");
  watched.MakeDir("web/node_modules/c");
  watched.MakeDir("src");
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        {u"--exclude", u"node_modules*;*/node_modules/*", watched.RootText()}));
  ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "\n"); }));
  EXPECT_TRUE(std::regex_match(
      cli.Stderr(), std::regex(R"(Watching 3 folders, 2 folders left out by the patterns )"
                               R"(\(ready in [0-9]+ ms\)\n)")))
      << cli.Stderr();
  watched.Write("web/node_modules/c/f");
  watched.Write("src/f");
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) { return Contains(o, "/src/f\n"); }));
  EXPECT_FALSE(Contains(cli.Stdout(), "node_modules")) << cli.Stdout();
}

// A name may hold a line break or a tab on Linux: the output line stays one line (escaped), and
// the log's record stays one record (quoted).
TEST(CliBytes, LineBreaksTabsAndBackslashesInANameKeepEachLineAndRecordWhole) {
  TempTree watched, side;
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        {watched.RootText(), u"--log", side.RootText(true) + u"log.csv"}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  watched.Write("a\nb\tc\\d.txt");
  ASSERT_TRUE(cli.WaitForStdout([](const std::string& o) { return Contains(o, "d.txt"); }));
  const std::string path = watched.Root().string() + "/a";
  EXPECT_TRUE(Contains(cli.Stdout(), "\tAdded\t" + path + "\\nb\\tc\\\\d.txt\n")) << cli.Stdout();
  EXPECT_TRUE(Contains(side.Read("log.csv"), ",Added,\"" + path + "\nb\tc\\d.txt\"\r\n"))
      << side.Read("log.csv");
}

// --null: each record ends with NUL and the path is last and exactly its bytes, line breaks,
// tabs, backslashes and bytes that are not UTF-8 included, for xargs -0 and read -d ''.
TEST(CliBytes, NulEndedRecordsKeepANameExactlyAsItsBytes) {
  TempTree watched;
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        {watched.RootText(), u"-0", u"--datetime-format", u"'T'"}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  const std::string name = "a\nb\tc\\d\xFF.txt";
  watched.Write(name);
  const std::string path = watched.Root().string() + "/" + name;
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) {
    return Contains(o, std::string("T\tAdded\tlive\t") + path + '\0');
  })) << cli.Stdout();
  // Every record is four fields, the path the rest after the third tab; no line ends.
  const std::string out = cli.Stdout();
  ASSERT_EQ(out.back(), '\0');
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\0', at);
    const std::string record = out.substr(at, end - at);
    at = end + 1;
    std::size_t tab = std::string::npos;  // the search starts at tab + 1: at 0 first
    for (int field = 0; field < 3 && (field == 0 || tab != std::string::npos); ++field)
      tab = record.find('\t', tab + 1);
    ASSERT_NE(tab, std::string::npos) << record;
    EXPECT_EQ(record.rfind("T\tAdded\tlive\t", 0), 0u) << record;
    const std::string recordPath = record.substr(tab + 1);
    EXPECT_TRUE(recordPath == path || recordPath.rfind(watched.Root().string() + "/probe-", 0) == 0)
        << record;
  }
}

// Linux: a folder named with a trailing blank is watched as typed, beside the one without it,
// and its changes are listed under its own path.
TEST(CliFolders, AFolderNamedWithATrailingBlankIsWatchedAsTyped) {
  TempTree tree;
  tree.MakeDir("w ");
  tree.MakeDir("w");
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {tree.RootText(true) + u"w "}));
  ASSERT_TRUE(test::ProbeUntilSeen(
      tree,
      [&](const std::string& probe) {
        tree.Write("w/other-" + probe.substr(probe.rfind('/') + 1));
        return cli.WaitForStdout([&](const std::string& o) { return Contains(o, probe); }, 100);
      },
      "w ", 200));
  const std::string out = cli.Stdout();
  EXPECT_TRUE(Contains(out, "\tAdded\t" + tree.Root().string() + "/w /probe-")) << out;
  EXPECT_FALSE(Contains(out, "other-")) << out;
}

// The program with its standard output on /dev/full, through a shell that only redirects.
bool StartOnDevFull(ChildProcess& p, const std::vector<std::u16string>& args) {
  std::vector<std::u16string> all{u"-c", u"exec \"$0\" \"$@\" >/dev/full",
                                  test::TestPath(FW_CLI_PATH)};
  all.insert(all.end(), args.begin(), args.end());
  return p.Start(u"/bin/sh", all);
}

// Standard output that cannot be written is an error: said, and a status that is not 0.
TEST(CliOutput, AFullStandardOutputEndsWithStatusOneAndSaysSo) {
  TempTree watched;
  ChildProcess version, watching;
  ASSERT_TRUE(StartOnDevFull(version, {u"--version"}));
  EXPECT_EQ(version.Wait(), 1);
  EXPECT_TRUE(Contains(version.Stderr(),
                       "foldwatch-cli: cannot write to standard output: No space left on device"))
      << version.Stderr();
  ASSERT_TRUE(StartOnDevFull(watching, {watched.RootText()}));
  int code = -1;
  for (int i = 0; i < 200 && code == -1; ++i) {
    watched.Write("f" + std::to_string(i));
    code = watching.Wait(50);
  }
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Contains(watching.Stderr(), "cannot write to standard output: No space left"))
      << watching.Stderr();
}

// A reader that goes away (head -n1) is the normal end of a pipeline: the program ends quietly
// with status 0 at its next write.
TEST(CliOutput, AReaderThatGoesAwayEndsItQuietlyWithStatusZero) {
  TempTree watched;
  ChildProcess pipeline;
  ASSERT_TRUE(pipeline.Start(
      u"/bin/sh", {u"-c", u"{ \"$0\" \"$1\" --quiet; echo \"status $?\" >&2; } | head -n 1",
                   test::TestPath(FW_CLI_PATH), watched.RootText()}));
  for (int i = 0; i < 1000 && !Contains(pipeline.Stderr(), "status"); ++i) {
    watched.Write("f" + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(pipeline.Wait(), 0);
  EXPECT_EQ(pipeline.Stderr(), "status 0\n");
  const std::string out = pipeline.Stdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// Under the user service standard error is the journal (JOURNAL_STREAM names it): errors and
// warnings carry their syslog priority, so that "journalctl -p warning" shows them. Anywhere
// else (no JOURNAL_STREAM, or one that names another stream) the lines stay as they are.
TEST(CliJournal, ErrorsAndWarningsCarryTheirPriorityOnlyWhenStandardErrorIsTheJournal) {
  struct stat st;
  ASSERT_EQ(::fstat(2, &st), 0);
  const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  struct Case {
    std::optional<std::string> stream;
    bool journal;
  };
  const Case cases[] = {{std::nullopt, false}, {self, true},   {other, false},
                        {"", false},           {"x:y", false}, {self + "x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.value_or("unset"));
    const test::ScopedVariable variable("JOURNAL_STREAM", c.stream);
    const bool journal = StandardErrorIsJournal();
    EXPECT_EQ(journal, c.journal);
    const std::string error = c.journal ? "<3>" : "", warning = c.journal ? "<4>" : "";
    EXPECT_EQ(StandardErrorText(u"Error with code 28", TSeverity::Error, journal),
              error + "Error with code 28\n");
    EXPECT_EQ(StandardErrorText(u"No snapshot", TSeverity::Warning, journal),
              warning + "No snapshot\n");
    EXPECT_EQ(StandardErrorText(u"Watching 1 folder", TSeverity::Info, journal),
              "Watching 1 folder\n");
    // A path may hold a line break: each line of the text keeps the priority.
    EXPECT_EQ(StandardErrorText(u"Cannot open /a\nb", TSeverity::Error, journal),
              error + "Cannot open /a\n" + error + "b\n");
  }
}

// The same through the real program, its standard error named by JOURNAL_STREAM as systemd
// names it: the missing snapshot is a warning, a log that cannot be written an error.
TEST(CliJournal, TheProgramPrefixesItsLinesWhenStandardErrorIsTheJournal) {
  TempTree cache, side;
  for (const bool journal : {true, false}) {
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(
        u"/bin/sh",
        {u"-c",
         journal ? u"JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) XDG_CACHE_HOME=\"$1\" "
                   u"exec \"$0\" \"$2\" --since-last-run"
                 : u"JOURNAL_STREAM=1:1 XDG_CACHE_HOME=\"$1\" exec \"$0\" \"$2\" "
                   u"--since-last-run",
         test::TestPath(FW_CLI_PATH), cache.RootText(), side.RootText(true) + u"missing"}));
    EXPECT_EQ(cli.Wait(), 1);
    const std::string warning = journal ? "<4>" : "", error = journal ? "<3>" : "";
    EXPECT_TRUE(Contains(cli.Stderr(), "\n" + error + "Error trying to create file handle for "))
        << cli.Stderr();
    EXPECT_EQ(cli.Stderr().rfind(warning + "No snapshot of an earlier run", 0), 0u) << cli.Stderr();
  }
}

// Files that would be read for ever, or whose open would wait for ever, are refused.
TEST(CliFiles, ADeviceAsActionsOrAPipeAsTheLogIsRefusedAtStart) {
  TempTree watched, side;
  const std::string fifo = side.Root().string() + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::vector<std::u16string>, std::pair<int, std::string>> cases[] = {
      {{watched.RootText(), u"--actions", u"/dev/zero"},
       {2, "the actions file is not a regular file: /dev/zero"}},
      {{watched.RootText(), u"--log", Utf8ToUtf16(fifo)}, {1, "Not a regular file: " + fifo}},
  };
  for (const auto& [args, expected] : cases) {
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), args));
    EXPECT_EQ(cli.Wait(), expected.first) << cli.Stderr();
    EXPECT_TRUE(Contains(cli.Stderr(), expected.second)) << cli.Stderr();
  }
}

// A log that becomes a pipe while watching: each change says the log cannot be written (the
// open never waits for a reader), and SIGTERM still ends the program.
TEST(CliFiles, ALogReplacedByAPipeIsAnErrorNotAHang) {
  TempTree watched, side;
  ChildProcess cli;
  const std::string log = side.Root().string() + "/log.csv";
  ASSERT_TRUE(
      cli.Start(test::TestPath(FW_CLI_PATH), {watched.RootText(), u"--log", Utf8ToUtf16(log)}));
  ASSERT_TRUE(AwaitListing(cli, watched));
  side.Remove("log.csv");
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  for (int i = 0; i < 200 && !Contains(cli.Stderr(), "Not a regular file: " + log); ++i) {
    watched.Write("after-" + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Contains(cli.Stderr(), "Not a regular file: " + log)) << cli.Stderr();
  cli.Interrupt(true);
  EXPECT_EQ(cli.Wait(), 0);
}

// With the watched folder itself gone nothing more can be listed: the program says so and ends
// with its own exit status, which a service manager takes as a failure to restart from. (Wine
// reports nothing at all when the watched folder goes, so this is Linux's alone.)
TEST(CliFolderGone, EndsWithStatusThreeAfterSayingWhy) {
  struct Case {
    const char* what;
    void (*end)(const TempTree&);
  };
  const Case cases[] = {
      {"deleted", [](const TempTree& t) { t.Remove("w"); }},
      {"moved away", [](const TempTree& t) { t.Rename("w", "elsewhere"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree side;
    side.MakeDir("w/sub");
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {side.RootText(true) + u"w"}));
    ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
    c.end(side);
    EXPECT_EQ(cli.Wait(60000), 3) << cli.Stderr();
    EXPECT_TRUE(Contains(cli.Stderr(),
                         "foldwatch-cli: the watched folder is gone; ending with "
                         "exit status 3"))
        << cli.Stderr();
  }
}

// Several folders, one inside another: one list, each change once with the folder it belongs
// to; a folder gone is said and the others are watched on, until the last one goes.
TEST(CliFolders, SeveralFoldersAreOneListUntilTheLastIsGone) {
  TempTree side;
  side.MakeDir("a/in");
  side.MakeDir("b");
  const std::string a = side.Path("a").string(), b = side.Path("b").string(),
                    in = side.Path("a/in").string();
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        {Utf8ToUtf16(a), Utf8ToUtf16(b), Utf8ToUtf16(in), u"--json", u"-x", u""}));
  ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
  EXPECT_TRUE(Contains(cli.Stderr(), "Watching 3 folders (ready in ")) << cli.Stderr();
  EXPECT_TRUE(Contains(cli.Stderr(), "\"" + in + "\" lies inside \"" + a + "\"")) << cli.Stderr();
  side.Write("a/x");
  side.Write("b/y");
  side.Write("a/in/z");
  auto row = [](const std::string& path, const std::string& folder) {
    return R"("path":")" + path + R"(","kind":"file","folder":")" + folder + "\"}";
  };
  ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) {
    return Contains(o, row(a + "/x", a)) && Contains(o, row(b + "/y", b)) &&
           Contains(o, row(in + "/z", in));
  })) << cli.Stdout();
  EXPECT_FALSE(Contains(cli.Stdout(), row(a + "/in/z", a)))
      << "listed once, under the inner folder";
  side.Remove("b");
  ASSERT_TRUE(cli.WaitForStderr([&](const std::string& e) {
    return Contains(e, "the watched folder " + b + " is gone; the other folders are still watched");
  })) << cli.Stderr();
  side.Write("a/after");
  ASSERT_TRUE(
      cli.WaitForStdout([&](const std::string& o) { return Contains(o, row(a + "/after", a)); }));
  side.Remove("a");
  EXPECT_EQ(cli.Wait(60000), 3) << cli.Stderr();
  EXPECT_TRUE(Contains(cli.Stderr(), "every watched folder is gone; ending with exit status 3"))
      << cli.Stderr();
}

// --since-last-run keeps a snapshot for each folder: the next run lists what changed in each.
TEST(CliSinceLastRun, EachFolderHasItsOwnSnapshot) {
  TempTree one, two, cache;
  ::setenv("XDG_CACHE_HOME", cache.Root().c_str(), 1);
  one.Write("old");
  two.Write("old");
  const std::vector<std::u16string> args{one.RootText(), two.RootText(), u"--since-last-run",
                                         u"--json"};
  {
    ChildProcess first;
    ASSERT_TRUE(first.Start(test::TestPath(FW_CLI_PATH), args));
    ASSERT_TRUE(first.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
    first.Interrupt(true);
    ASSERT_EQ(first.Wait(), 0);
  }
  one.Remove("old");
  two.Write("new");
  ChildProcess second;
  ASSERT_TRUE(second.Start(test::TestPath(FW_CLI_PATH), args));
  ASSERT_TRUE(second.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
  ASSERT_TRUE(second.WaitForStdout([&](const std::string& o) {
    return Contains(o, R"("event":"Removed","path":")" + one.Root().string() +
                           R"(/old","inferred":true,"kind":"file","folder":")" +
                           one.Root().string() + "\"}") &&
           Contains(o, R"("event":"Added","path":")" + two.Root().string() +
                           R"(/new","inferred":true,"kind":"file","folder":")" +
                           two.Root().string() + "\"}");
  })) << second.Stdout()
      << second.Stderr();
  second.Interrupt(true);
  EXPECT_EQ(second.Wait(), 0);
  ::unsetenv("XDG_CACHE_HOME");
}

// --backend fanotify watches with fanotify where the process may (nothing said but the ready
// line, which counts no folders); without CAP_SYS_ADMIN it says so, with the fix, once, and
// inotify watches instead. Either way a change is listed.
TEST(CliBackend, FanotifyListsAChangeOrSaysWhyNotAndInotifyWatches) {
  struct Case {
    const char* what;
    std::vector<std::u16string> before;  // the program that starts foldwatch-cli, if any
    bool permitted;
  };
  const bool root = ::geteuid() == 0;
  const std::vector<Case> cases = {
      {"as it is", {}, test::FanotifyUnavailable("/tmp").empty()},
      {"without CAP_SYS_ADMIN",
       {u"/usr/bin/setpriv", u"--bounding-set=-sys_admin", u"--inh-caps=-sys_admin"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.before.empty() && (!root || !std::filesystem::exists("/usr/bin/setpriv"))) continue;
    TempTree side;
    ChildProcess cli;
    std::vector<std::u16string> line = c.before;
    line.push_back(test::TestPath(FW_CLI_PATH));
    for (const char16_t* a : {u"--backend", u"fanotify", u"--once"})
      line.emplace_back(a);
    line.push_back(side.RootText());
    ASSERT_TRUE(cli.Start(line[0], std::vector<std::u16string>(line.begin() + 1, line.end())));
    ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }))
        << cli.Stderr();
    side.Write("made.txt");
    EXPECT_EQ(cli.Wait(60000), 0) << cli.Stderr();
    EXPECT_TRUE(Contains(cli.Stdout(), "\tAdded\t" + side.Root().string() + "/made.txt\n"))
        << cli.Stdout();
    const bool refused = Contains(cli.Stderr(), "CAP_SYS_ADMIN");
    EXPECT_EQ(refused, !c.permitted) << cli.Stderr();
    if (refused) {
      EXPECT_TRUE(Contains(cli.Stderr(), "AmbientCapabilities=CAP_SYS_ADMIN")) << cli.Stderr();
      EXPECT_TRUE(Contains(cli.Stderr(), "Watching 1 folder")) << cli.Stderr();  // inotify's
    } else {
      EXPECT_TRUE(Contains(cli.Stderr(), "Watching the folder and its subfolders")) << cli.Stderr();
    }
  }
}

// --who: with fanotify a change made by a child process carries its pid and name (JSON "pid" and
// "process", TSV two more fields at the end); with inotify it is said once that nobody can tell,
// and the fields stay empty.
TEST(CliWho, AChangeCarriesThePidAndNameOfTheProcessThatMadeIt) {
  struct Case {
    const char* what;
    const char16_t* backend;
    std::vector<std::u16string> format;
    // What the line holds; "PID" stands for the writer's process id.
    std::string expected;
  };
  const std::string fanotifyMissing = test::FanotifyUnavailable("/tmp");
  const Case cases[] = {
      {"fanotify, JSON", u"fanotify", {u"--json"}, R"(,"pid":PID,"process":"fw who writer",)"},
      {"fanotify, TSV", u"fanotify", {}, "/made.txt\tPID\tfw who writer\n"},
      {"inotify, TSV", u"inotify", {}, "/made.txt\t\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool fanotify = std::u16string(c.backend) == u"fanotify";
    if (fanotify && !fanotifyMissing.empty()) {
      std::cout << "skipped: " << fanotifyMissing << "\n";
      continue;
    }
    TempTree side;
    std::vector<std::u16string> args = {side.RootText(), u"--who",     u"--once", u"-e",
                                        u"added",        u"--backend", c.backend};
    args.insert(args.end(), c.format.begin(), c.format.end());
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), args));
    ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }))
        << cli.Stderr();
    test::NamedWriter writer("fw who writer", (side.Root() / "made.txt").string());
    ASSERT_GT(writer.Pid(), 0);
    EXPECT_EQ(cli.Wait(60000), 0) << cli.Stderr();
    std::string expected = c.expected;
    if (const auto at = expected.find("PID"); at != std::string::npos) {
      expected.replace(at, 3, std::to_string(writer.Pid()));
    }
    EXPECT_TRUE(Contains(cli.Stdout(), expected)) << cli.Stdout();
    const std::string said = "--who: only the fanotify source";
    const std::string err = cli.Stderr();
    EXPECT_EQ(Contains(err, said), !fanotify) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << err;  // once
    EXPECT_EQ(writer.End(), 0);
  }
}

// Lines of the output that end in `suffix`, without it, counted.
std::map<std::string, int> LinesEndingIn(const std::string& output, const std::string& suffix) {
  std::map<std::string, int> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    std::string line = output.substr(at, end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    // "time<TAB>event<TAB>path[<TAB>inferred]" -> "event path" / "event path inferred"
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    line = line.substr(tab + 1);
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (line.size() >= suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      ++lines[line.substr(0, line.size() - suffix.size())];
    }
  }
  return lines;
}

// The reader stopped while far more changes are made than the kernel queues: the 1022 is said,
// and then every change of the gap is listed once, those found by rescanning marked "inferred":
// each file made is listed Added exactly once (live or inferred), and what was changed after the
// queue was full is found by rescanning (a rename by identity, a folder replaced by a file).
// Stopped once a change of its own is listed, or at once on its line that says it watches: that
// line comes when the tree's snapshot is walked too, so changes made right after it (here in a
// tree of many folders that takes a moment to walk) are found even where the walk was still
// going when they were made.
TEST(CliOverflow, AfterA1022EveryChangeOfTheGapIsListedOnceMarkedInferred) {
  long queued = 16384;
  if (std::ifstream f("/proc/sys/fs/inotify/max_queued_events"); f) f >> queued;
  struct Case {
    const char* what;
    bool onReadyLine;
    int folders, filesBefore;
  };
  const Case cases[] = {
      {"stopped after a change was listed", false, 1, 0},
      {"stopped on the ready line", true, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree watched;
    for (int d = 0; d < c.folders; ++d) {
      watched.MakeDir("s" + std::to_string(d));
      for (int i = 0; i < c.filesBefore; ++i)
        watched.Write("s" + std::to_string(d) + "/old" + std::to_string(i));
    }
    watched.Write("gone");
    watched.Write("ren-a", "1");
    watched.MakeDir("dir");
    watched.Write("dir/in");
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), {watched.RootText()}));
    if (c.onReadyLine) {
      ASSERT_TRUE(cli.WaitForStderr([](const std::string& e) { return Contains(e, "Watching "); }));
    } else {
      ASSERT_TRUE(AwaitListing(cli, watched));
    }
    ASSERT_TRUE(cli.Pause(true));
    const long made = queued + 500;
    auto madeName = [&](long i) {
      return "s" + std::to_string(i % c.folders) + "/f" + std::to_string(i);
    };
    for (long i = 0; i < made; ++i)
      watched.Write(madeName(i));
    watched.Remove("gone");
    watched.Rename("ren-a", "ren-b");
    watched.Remove("dir");
    watched.Write("dir");
    ASSERT_TRUE(cli.Pause(false));
    const std::string root = watched.Root().string() + "/";
    ASSERT_TRUE(cli.WaitForStdout(
        [&](const std::string& o) { return Contains(o, root + "dir\tinferred\n"); }, 120000))
        << cli.Stderr();
    // What was queued after the walk is read before anything newer: a change made now comes
    // after all of it.
    watched.Write("after");
    ASSERT_TRUE(cli.WaitForStdout([&](const std::string& o) { return Contains(o, root + "after"); },
                                  60000));
    cli.Interrupt(true);
    ASSERT_EQ(cli.Wait(), 0);
    EXPECT_TRUE(Contains(cli.Stderr(), "Error with code 1022")) << cli.Stderr();
    const auto inferred = LinesEndingIn(cli.Stdout(), " inferred");
    const auto all = LinesEndingIn(cli.Stdout(), "");
    long added = 0, unlisted = 0;
    for (long i = 0; i < made; ++i) {
      const std::string path = root + madeName(i);
      const int live = all.count("Added " + path) ? all.at("Added " + path) : 0;
      const int found = inferred.count("Added " + path) ? inferred.at("Added " + path) : 0;
      if (live + found != 1 && ++unlisted <= 5) ADD_FAILURE() << path << " listed " << live + found;
      added += found;
    }
    EXPECT_EQ(unlisted, 0) << "files made not listed exactly once";
    EXPECT_GT(added, 0) << "the gap was found by rescanning";
    for (const char* line : {"Removed gone", "RenamedOld ren-a", "RenamedNew ren-b",
                             "Removed dir/in", "Removed dir", "Added dir"}) {
      const std::string event = line;
      const std::string key =
          event.substr(0, event.find(' ') + 1) + root + event.substr(event.find(' ') + 1);
      EXPECT_EQ(inferred.count(key) ? inferred.at(key) : 0, 1) << line;
    }
  }
}

// The snapshot of a run with --since-last-run is kept in the user's cache folder; the next run
// lists what changed meanwhile (TSV: a fourth field, JSON: "inferred": true) before the live
// changes. A damaged snapshot is one line on standard error, and watching goes on.
TEST(CliSinceLastRun, TheNextRunListsWhatChangedWhileStopped) {
  TempTree watched, cache;
  ::setenv("XDG_CACHE_HOME", cache.Root().c_str(), 1);
  watched.Write("kept");
  watched.Write("old");
  const std::u16string folder = watched.RootText();
  {
    ChildProcess first;
    ASSERT_TRUE(first.Start(test::TestPath(FW_CLI_PATH), {folder, u"--since-last-run"}));
    ASSERT_TRUE(AwaitListing(first, watched));
    first.Interrupt(true);
    ASSERT_EQ(first.Wait(), 0);
    EXPECT_TRUE(Contains(first.Stderr(), "No snapshot of an earlier run")) << first.Stderr();
  }
  watched.Remove("old");
  watched.Write("new");
  const std::string root = watched.Root().string() + "/";
  {
    ChildProcess second;
    ASSERT_TRUE(
        second.Start(test::TestPath(FW_CLI_PATH), {folder, u"--since-last-run", u"--json"}));
    ASSERT_TRUE(second.WaitForStdout([&](const std::string& o) { return Contains(o, "/new\""); }));
    ASSERT_TRUE(AwaitListing(second, watched));
    second.Interrupt(true);
    ASSERT_EQ(second.Wait(), 0);
    EXPECT_TRUE(Contains(second.Stdout(), R"("event":"Removed","path":")" + root +
                                              R"(old","inferred":true,"kind":"file","folder":")" +
                                              watched.Root().string() + "\"}"))
        << second.Stdout();
    EXPECT_TRUE(Contains(second.Stdout(), R"("event":"Added","path":")" + root +
                                              R"(new","inferred":true,"kind":"file","folder":")" +
                                              watched.Root().string() + "\"}"));
    EXPECT_FALSE(Contains(second.Stdout(), "kept")) << "unchanged: not listed";
    EXPECT_EQ(second.Stderr().find("snapshot"), std::string::npos) << second.Stderr();
  }
  // Damaged: said once, and the run goes on without it.
  std::filesystem::path file;
  for (const auto& e : std::filesystem::recursive_directory_iterator(cache.Root())) {
    if (e.path().extension() == ".fws") file = e.path();
  }
  ASSERT_FALSE(file.empty());
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  {
    ChildProcess third;
    ASSERT_TRUE(third.Start(test::TestPath(FW_CLI_PATH), {folder, u"--since-last-run"}));
    ASSERT_TRUE(AwaitListing(third, watched));
    third.Interrupt(true);
    ASSERT_EQ(third.Wait(), 0);
    EXPECT_TRUE(
        Contains(third.Stderr(), "The snapshot of the last run is ignored (damaged or cut short)"))
        << third.Stderr();
    EXPECT_FALSE(Contains(third.Stdout(), "inferred"));
  }
  ::unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace fw
