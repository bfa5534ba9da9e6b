// The component's contract: property rules, OnChange counts, start and stop, failures.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "support/temp_tree.h"
#include "watch/dir_watch_thread.h"
#include "watch/directory_watch.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {

using test::TempTree;

class DirectoryWatchContract : public testing::Test {
 protected:
  void SetUp() override {
    watch.OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, &watch);
      ++changes;
      runningAtChange.push_back(watch.Running());
    };
  }

  std::u16string ExpectStartFails() {
    try {
      watch.Start();
    } catch (const Exception& e) {
      return e.Message();
    }
    ADD_FAILURE() << "Start did not raise";
    return {};
  }

  // Declared before the watch: its destructor still reports to them.
  int changes = 0;
  std::vector<bool> runningAtChange;
  TMessageLoop loop;
  TempTree tree;
  TDirectoryWatch watch;
};

TEST_F(DirectoryWatchContract, DefaultsAfterCreate) {
  EXPECT_EQ(watch.WatchOptions().Bits, 0xFF);
  EXPECT_EQ(watch.WatchActions().Bits, 0x1F);
  EXPECT_TRUE(watch.WatchSubTree());
  EXPECT_EQ(watch.SignalType(), stMessages);
  EXPECT_EQ(watch.BufferSize(), 32);
  EXPECT_EQ(watch.Directory(), u"");
  EXPECT_FALSE(watch.Running());
}

TEST_F(DirectoryWatchContract, EmptyOrBlankDirectoryCannotStart) {
  EXPECT_EQ(ExpectStartFails(), u"Please specify a directory to watch");
  watch.SetDirectory(u"   ");
  EXPECT_EQ(ExpectStartFails(), u"Please specify a directory to watch");
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(changes, 0);
}

TEST_F(DirectoryWatchContract, StartAndStopFireOnChangeOnceEachAndRepeatsDoNothing) {
  watch.SetDirectory(tree.RootText());
  changes = 0;
  runningAtChange.clear();
  watch.Start();
  watch.Start();
  EXPECT_EQ(changes, 1);
  watch.Stop();
  watch.Stop();
  EXPECT_EQ(changes, 2);
  // The worker exists when OnChange of Start runs, and is gone when that of Stop runs.
  EXPECT_EQ(runningAtChange, (std::vector<bool>{true, false}));
}

TEST_F(DirectoryWatchContract, DirectoryIsTrimmedAndComparedByTheSystemsRuleForNames) {
  const std::u16string root = tree.RootText();
  watch.SetDirectory(u" \t" + root + u" ");
  EXPECT_EQ(watch.Directory(), root);
  EXPECT_EQ(changes, 1);
  std::u16string other = root;
  for (auto& c : other) {
    if (c >= u'a' && c <= u'z') c -= 32;
  }
  watch.SetDirectory(other);
  // Windows names ignore the case of a-z; Linux names are exact, so this is another folder.
  const bool caseMatters = !SameFolderText(u"a", u"A");
  EXPECT_EQ(watch.Directory(), caseMatters ? other : root);
  EXPECT_EQ(changes, caseMatters ? 2 : 1);
}

// Linux: /data/Foo and /data/foo are two folders; a restart on the other one watches it.
TEST_F(DirectoryWatchContract, AFolderInOtherLetterCaseIsWatchedWhereNamesHaveCase) {
  if (SameFolderText(u"a", u"A")) GTEST_SKIP() << "names ignore letter case here";
  tree.MakeDir("Foo");
  tree.MakeDir("foo");
  std::vector<std::u16string> names;
  watch.OnNotify = [&](TObject*, TWatchAction, const std::u16string& name) {
    names.push_back(name);
  };
  watch.SetDirectory(tree.RootText(true) + u"Foo");
  watch.Start();
  watch.Stop();
  watch.SetDirectory(tree.RootText(true) + u"foo");
  watch.Start();
  EXPECT_EQ(watch.Directory(), tree.RootText(true) + u"foo");
  // Probes go into both; only those of the folder now watched may arrive.
  for (int i = 0; i < 200 && names.empty(); ++i) {
    tree.Write("Foo/old-" + std::to_string(i));
    tree.Write("foo/new-" + std::to_string(i));
    loop.RunFor(50);
  }
  ASSERT_FALSE(names.empty());
  for (const auto& name : names)
    EXPECT_EQ(name.rfind(u"new-", 0), 0u) << Utf16ToUtf8(name);
}

// Linux: a folder whose name ends in a blank is watched as typed when it exists so.
TEST_F(DirectoryWatchContract, AFolderNamedWithTrailingBlanksIsTakenAsTypedWhereItExists) {
  if (SameFolderText(u"a", u"A")) GTEST_SKIP() << "names cannot end in blanks here";
  tree.MakeDir("w ");
  tree.MakeDir("w");
  watch.SetDirectory(tree.RootText(true) + u"w ");
  EXPECT_EQ(watch.Directory(), tree.RootText(true) + u"w ");
  watch.SetDirectory(tree.RootText(true) + u"v ");  // no such folder: trimmed
  EXPECT_EQ(watch.Directory(), tree.RootText(true) + u"v");
}

TEST_F(DirectoryWatchContract, AssignmentRulesFireOnceWhileStoppedAndThriceWhileRunning) {
  watch.SetWatchActions(TWatchActions::All());
  watch.SetWatchOptions(TWatchOptions::All());
  watch.SetWatchSubTree(true);
  EXPECT_EQ(changes, 0);  // equal values change nothing
  watch.SetWatchActions(TWatchActions{}.With(waAdded));
  EXPECT_EQ(changes, 1);
  watch.SetDirectory(tree.RootText());
  watch.Start();
  changes = 0;
  watch.SetWatchSubTree(false);
  EXPECT_EQ(changes, 3);  // Stop, Start, the assignment
  EXPECT_TRUE(watch.Running());
  watch.SetWatchOptions(TWatchOptions{}.With(woFileName));
  EXPECT_EQ(changes, 6);
}

TEST_F(DirectoryWatchContract, SignalTypeIsRefusedWhileRunning) {
  watch.SetDirectory(tree.RootText());
  watch.Start();
  try {
    watch.SetSignalType(stThreaded);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"You cannot change signal type while the directory watch is running");
  }
  EXPECT_EQ(watch.SignalType(), stMessages);
  watch.Stop();
  const int before = changes;
  watch.SetSignalType(stThreaded);
  EXPECT_EQ(watch.SignalType(), stThreaded);
  EXPECT_EQ(changes, before);
}

TEST_F(DirectoryWatchContract, MissingFolderRaisesTheOpenErrorAndLeavesNothingRunning) {
  const int windowsBefore = UtilWindowCount();
  const std::u16string missing = tree.RootText(true) + u"missing";
  watch.SetDirectory(missing);
  const std::u16string text = ExpectStartFails();
  const std::u16string prefix =
      u"Error trying to create file handle for \"" + missing + u"\". Error code: ";
  ASSERT_EQ(text.substr(0, prefix.size()), prefix);
  // The code, then the system's own words for it.
  const std::u16string rest = text.substr(prefix.size());
  const std::size_t words = rest.find(u" (");
  ASSERT_NE(words, std::u16string::npos) << Utf16ToUtf8(text);
  const std::int32_t code = std::stoi(Utf16ToUtf8(rest.substr(0, words)));
  EXPECT_NE(code, 0);
  EXPECT_FALSE(SystemErrorText(code).empty());
  EXPECT_EQ(rest.substr(words), u" (" + SystemErrorText(code) + u")");
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(UtilWindowCount(), windowsBefore);
}

TEST_F(DirectoryWatchContract, FailedRestartLeavesItStoppedHoldingTheNewDirectory) {
  watch.SetDirectory(tree.RootText());
  watch.Start();
  const std::u16string missing = tree.RootText(true) + u"gone";
  EXPECT_THROW(watch.SetDirectory(missing), Exception);
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Directory(), missing);
}

TEST_F(DirectoryWatchContract, EmptyDirectoryWhileRunningStopsAndRaises) {
  watch.SetDirectory(tree.RootText());
  watch.Start();
  try {
    watch.SetDirectory(u"");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Please specify a directory to watch");
  }
  EXPECT_FALSE(watch.Running());
  EXPECT_EQ(watch.Directory(), u"");
}

TEST_F(DirectoryWatchContract, DestroyingARunningWatchStopsItFirst) {
  auto* w = new TDirectoryWatch;
  int fired = 0;
  w->SetDirectory(tree.RootText());
  w->Start();
  w->OnChange = [&](TObject*) { ++fired; };
  const int windows = UtilWindowCount();
  delete w;
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(UtilWindowCount(), windows - 1);
}

// FireNotify as the delivery channels call it.
struct DirectoryWatchWithFireNotify : TDirectoryWatch {
  using TDirectoryWatch::FireNotify;
};

// The open error names the system's code and, where the system has them, its words for it.
TEST(DirWatchOpenError, NamesTheCodeAndTheSystemsWordsForIt) {
  const std::tuple<std::int32_t, std::u16string, std::u16string> cases[] = {
      {2, u"No such file or directory",
       u"Error trying to create file handle for \"/w\". Error code: 2 (No such file or "
       u"directory)"},
      {5, u"Access is denied",
       u"Error trying to create file handle for \"/w\". Error code: 5 (Access is denied)"},
      // No words for the code: the code alone.
      {12345, u"", u"Error trying to create file handle for \"/w\". Error code: 12345"},
  };
  for (const auto& [code, words, expected] : cases)
    EXPECT_EQ(OpenFolderErrorText(u"/w", code, words), expected) << code;
}

TEST(DirectoryWatchFireNotify, OnlyActionCodes1To5ReachOnNotifyWhateverTheCode) {
  DirectoryWatchWithFireNotify watch;
  std::vector<TWatchAction> got;
  watch.OnNotify = [&](TObject*, TWatchAction a, const std::u16string&) { got.push_back(a); };
  // A change entry as a fuzzer made it: action code 0x80000000, the lowest 32-bit value.
  const unsigned char entry[] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0};
  TChangeBatch batch;
  EXPECT_EQ(DecodeNotifyBuffer(entry, sizeof entry, batch), 1u);
  EXPECT_TRUE(batch.Empty());
  for (std::int32_t code : {INT32_MIN, INT32_MIN + 1, -1, 0, 6, 7, 8, 9, 255, INT32_MAX})
    watch.FireNotify(code, u"x");
  EXPECT_TRUE(got.empty());
  for (std::int32_t code = 1; code <= 5; ++code)
    watch.FireNotify(code, u"x");
  EXPECT_EQ(
      got, (std::vector<TWatchAction>{waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew}));
}

// The flags decide the handler: a change found by rescanning goes to OnInferredNotify when it
// is assigned, and OnWatchChange, when assigned, takes every change with its flags; the
// WatchActions filter all of them.
TEST(DirectoryWatchFireNotify, FlagsChooseTheHandlerAndReachOnWatchChange) {
  DirectoryWatchWithFireNotify watch;
  std::vector<std::string> got;
  watch.OnNotify = [&](TObject*, TWatchAction a, const std::u16string&) {
    got.push_back("live" + std::to_string(a));
  };
  watch.OnInferredNotify = [&](TObject*, TWatchAction a, const std::u16string&) {
    got.push_back("found" + std::to_string(a));
  };
  watch.FireNotify(kFileActionAdded, u"x", cfFile);
  watch.FireNotify(kFileActionRemoved, u"x", cfInferred | cfFolder);
  EXPECT_EQ(got, (std::vector<std::string>{"live0", "found1"}));

  got.clear();
  watch.OnWatchChange = [&](TObject*, const TWatchChange& c) {
    got.push_back(std::to_string(c.Action) + (c.Inferred() ? "+" : "") +
                  ((c.Flags & cfFolder) ? "d"
                   : (c.Flags & cfFile) ? "f"
                                        : "?") +
                  std::string(c.FileName.begin(), c.FileName.end()));
  };
  watch.SetWatchActions(TWatchActions{}.With(waAdded).With(waRenamedNew));
  watch.FireNotify(kFileActionAdded, u"a", cfFolder);
  watch.FireNotify(kFileActionRemoved, u"b", cfFile);  // not asked for
  watch.FireNotify(kFileActionRenamedNewName, u"c", cfInferred | cfFile);
  watch.FireNotify(kFileActionAdded, u"d", 0);
  EXPECT_EQ(got, (std::vector<std::string>{"0da", "4+fc", "0?d"}));
}

}  // namespace
}  // namespace fw
