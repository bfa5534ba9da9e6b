// What only Linux has: stop signals, and names that are bytes.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "support/child_process.h"
#include "support/probe.h"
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

}  // namespace
}  // namespace fw
