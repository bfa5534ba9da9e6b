// Programs started with an argument vector, their standard input fed from a pipe, their end seen
// without waiting: a real program (the action probe) in a real folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

class Process : public testing::Test {
 protected:
  Process() {
    const std::filesystem::path from(test::TestPath(FW_ACTION_PROBE));
    probe = side.Path("probe" + from.extension().string());
    std::filesystem::copy_file(from, probe);
  }
  // The exit code once the program has ended, or -1 after a minute.
  static int AwaitEnd(TProcess& p) {
    int code = -1;
    for (int i = 0; i < 6000; ++i) {
      if (p.Ended(code)) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  test::TempTree side;
  std::filesystem::path probe;
};

// Arguments arrive as they were given (blanks, quotes, backslashes, an empty one), the input
// whole though it is larger than a pipe holds, and the exit code is the program's.
TEST_F(Process, RunsAnArgumentVectorWithItsInputAndGivesItsExitCode) {
  const std::vector<std::u16string> args = {
      probe.u16string(), u"--read-stdin", u"a b", u"\"q\" \\", u"", u"--exit", u"7"};
  std::string input;
  for (int i = 0; input.size() < 300000; ++i)
    input += "folder/caf\xC3\xA9 " + std::to_string(i) + std::string(1, '\0') + "\n";
  TProcess p;
  EXPECT_FALSE(p.Running());
  ASSERT_EQ(p.Start(args, input), 0);
  EXPECT_TRUE(p.Running());
  EXPECT_NE(p.Id(), 0);
  EXPECT_EQ(AwaitEnd(p), 7);
  EXPECT_FALSE(p.Running());
  EXPECT_EQ(side.Read("probe.in"), "run\n" + input);
  EXPECT_EQ(side.Read("probe.out"), "6\n--read-stdin\na b\n\"q\" \\\n\n--exit\n7\n");
}

// A program that never reads its input holds nothing up: not the start, not its end, and not
// letting it go while it still runs.
TEST_F(Process, AProgramThatNeverReadsItsInputHoldsNothingUp) {
  const std::u16string gate = side.RootText(true) + u"gate";
  const std::string input(4 << 20, 'x');
  TProcess ends;
  ASSERT_EQ(ends.Start({probe.u16string(), u"--exit", u"0"}, input), 0);
  EXPECT_EQ(AwaitEnd(ends), 0);
  {
    TProcess runs;
    ASSERT_EQ(runs.Start({probe.u16string(), u"--wait-for", gate}, input), 0);
    int code = 0;
    EXPECT_FALSE(runs.Ended(code));
  }
  // The program goes on by itself: it sees the gate, removes it and ends.
  side.Write("gate");
  for (int i = 0; i < 6000 && std::filesystem::exists(side.Path("gate")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(side.Path("gate")));
}

TEST_F(Process, FindsAProgramByItsPathAndNothingElse) {
  EXPECT_EQ(FindProgram(probe.u16string()), probe.u16string());
  EXPECT_EQ(FindProgram(u"no-such-program-of-foldwatch"), u"");
  EXPECT_EQ(FindProgram(side.RootText()), u"");
  TProcess p;
  EXPECT_NE(p.Start({u"no-such-program-of-foldwatch"}, {}), 0);
  EXPECT_FALSE(p.Running());
}

}  // namespace
}  // namespace fw
