// The engine on real folders, the same on both platforms (natively on Linux, under Wine for the
// Windows build), with each of the system's sources: the default one, and on Linux fanotify
// where this process may use it. Folders are created after the watch starts: Wine does not
// report changes in subfolders that existed before.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/text.h"
#include "support/change_recorder.h"
#include "support/fanotify_probe.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"

namespace fw {
namespace {

using test::ChangeRecorder;
using test::Delivered;
using test::Describe;
using test::Rel;
using test::TempTree;

class Engine : public testing::TestWithParam<TSourceKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TSourceKind::Fanotify) {
      const std::string why = test::FanotifyUnavailable(tree.Root().string());
      if (!why.empty()) GTEST_SKIP() << why;
    }
    watch.SetSource(GetParam());
  }
  void StartWatching(bool subtree = true) {
    watch.SetWatchSubTree(subtree);
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.AwaitWatched(tree));
  }
  // Once the snapshot is walked too, with nothing listed yet.
  void StartWatchingWithSnapshot() {
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.WaitForReady());
    recorder.Clear();
  }

  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
};

// True when `want` appears in `got` in this order (other records may come between).
bool InOrder(const std::vector<Delivered>& got,
             const std::vector<std::pair<TWatchAction, std::u16string>>& want) {
  std::size_t i = 0;
  for (const auto& d : got) {
    if (i < want.size() && d.Is(want[i].first, want[i].second)) ++i;
  }
  return i == want.size();
}

TEST_P(Engine, FileCreatedWrittenAndDeleted) {
  StartWatching();
  tree.Write("a.txt", "hello");
  tree.Append("a.txt", " world");
  tree.Remove("a.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto got = recorder.Changes();
  EXPECT_TRUE(InOrder(got, {{waAdded, u"a.txt"}, {waModified, u"a.txt"}, {waRemoved, u"a.txt"}}))
      << Describe(got);
  for (const auto& d : got)
    EXPECT_EQ(d.name, u"a.txt") << Describe(got);
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.All());
}

TEST_P(Engine, RenameGivesOldNameThenNewNameAdjacent) {
  StartWatching();
  tree.Write("before.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));  // whatever creating it caused has been delivered
  recorder.Clear();
  tree.Rename("before.txt", "after.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto got = recorder.Changes();
  ASSERT_EQ(got.size(), 2u) << Describe(got);
  EXPECT_TRUE(got[0].Is(waRenamedOld, u"before.txt")) << Describe(got);
  EXPECT_TRUE(got[1].Is(waRenamedNew, u"after.txt")) << Describe(got);
}

TEST_P(Engine, ChangeInASubfolderHasTheRelativeNameWithTheDelimiter) {
  StartWatching();
  tree.MakeDir("sub");
  ASSERT_TRUE(recorder.WaitFor(waAdded, u"sub"));
  tree.Write("sub/report.txt", "x");
  EXPECT_TRUE(recorder.WaitFor(waAdded, Rel("sub/report.txt"))) << Describe(recorder.All());
}

TEST_P(Engine, WithoutSubtreeOnlyTheFolderItselfCounts) {
  StartWatching(false);
  tree.MakeDir("sub");
  tree.Write("sub/inner.txt", "x");
  tree.Write("top.txt", "x");
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (const auto& d : recorder.Changes()) {
    EXPECT_NE(d.name, Rel("sub/inner.txt")) << Describe(recorder.All());
  }
  EXPECT_TRUE(InOrder(recorder.Changes(), {{waAdded, u"sub"}, {waAdded, u"top.txt"}}))
      << Describe(recorder.All());
}

// A file renamed onto the name of another takes its place: the file replaced is listed as
// Removed first, as Windows lists it, so that the list replayed gives the tree.
TEST_P(Engine, AFileRenamedOverAnotherListsTheOneReplacedAsRemovedFirst) {
  tree.Write("target", "old");
  tree.Write("source", "new");
  StartWatchingWithSnapshot();
  tree.Rename("source", "target");
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto got = recorder.Changes();
  ASSERT_EQ(got.size(), 3u) << Describe(got);
  EXPECT_TRUE(got[0].Is(waRemoved, u"target")) << Describe(got);
  EXPECT_TRUE(got[1].Is(waRenamedOld, u"source")) << Describe(got);
  EXPECT_TRUE(got[2].Is(waRenamedNew, u"target")) << Describe(got);
}

TEST_P(Engine, WatchActionsFilterAtDelivery) {
  watch.SetWatchActions(TWatchActions{}.With(waAdded));
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.AwaitWatched(tree));
  tree.Write("first.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  recorder.Clear();
  tree.Rename("first.txt", "renamed.txt");
  tree.Write("new.txt");
  ASSERT_TRUE(recorder.WaitFor(waAdded, u"new.txt"));
  recorder.Settle(100);
  const auto got = recorder.Changes();
  ASSERT_EQ(got.size(), 1u) << Describe(got);
}

TEST_P(Engine, EventsRunOnTheOwnerThreadWithMessagesAndOnTheNotifyThreadWhenThreaded) {
  StartWatching();
  tree.Write("one.txt");
  ASSERT_TRUE(recorder.WaitFor(waAdded, u"one.txt"));
  EXPECT_EQ(recorder.Changes().back().thread, std::this_thread::get_id());
  watch.Stop();
  watch.SetSignalType(stThreaded);
  watch.Start();
  recorder.Clear();
  ASSERT_TRUE(recorder.AwaitWatched(tree));
  tree.Write("two.txt");
  ASSERT_TRUE(recorder.WaitFor(waAdded, u"two.txt"));
  EXPECT_NE(recorder.Changes().back().thread, std::this_thread::get_id());
}

// Once per start, in both channels, the watch says when the whole tree is watched; a change
// made after that is reported.
TEST_P(Engine, ReadyIsReportedOncePerStartBeforeTheChangesThatFollow) {
  tree.MakeDir("sub");
  for (TSignalType type : {stMessages, stThreaded}) {
    watch.SetSignalType(type);
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.WaitForReady()) << "signal type " << int(type);
    tree.Write("after-ready.txt");
    ASSERT_TRUE(recorder.WaitFor(waAdded, u"after-ready.txt"));
    recorder.Settle(50);
    std::vector<TWatchProgress> complete;
    for (const auto& p : recorder.Progress()) {
      if (p.Complete) complete.push_back(p);
    }
    ASSERT_EQ(complete.size(), 1u);
    // Linux counts the folders (the root and "sub"); Windows watches the tree as a whole.
    EXPECT_TRUE(complete[0].FoldersWatched == 2 || complete[0].FoldersWatched == -1)
        << complete[0].FoldersWatched;
    watch.Stop();
    recorder.Clear();
    tree.Remove("after-ready.txt");
  }
}

// After ready, the count follows the folders watched now: made (also with a folder inside,
// which the watch finds by listing) and removed again. Windows watches the tree as a whole.
TEST_P(Engine, TheFolderCountFollowsFoldersMadeAndRemovedAfterReady) {
  tree.MakeDir("sub");
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.WaitForReady());
  if (recorder.Progress().back().FoldersWatched < 0) GTEST_SKIP() << "not counted here";
  const auto countIs = [&](std::int64_t n) {
    return recorder.Loop().RunUntil(
        [&] {
          const auto all = recorder.Progress();
          return all.back().Complete && all.back().FoldersWatched == n;
        },
        10000);
  };
  ASSERT_TRUE(countIs(2));
  tree.MakeDir("sub/a/b");
  tree.MakeDir("c");
  ASSERT_TRUE(countIs(5)) << recorder.Progress().back().FoldersWatched;
  tree.Remove("sub");
  ASSERT_TRUE(countIs(2)) << recorder.Progress().back().FoldersWatched;
  // Each report of the count is a complete one with no end: ready, not gone.
  for (const auto& p : recorder.Progress())
    EXPECT_FALSE(p.Ended);
}

TEST_P(Engine, NothingIsDeliveredAfterStopReturns) {
  StartWatching();
  for (int i = 0; i < 200; ++i)
    tree.Write("f" + std::to_string(i));
  watch.Stop();
  const std::size_t atStop = recorder.All().size();
  recorder.Settle(300);
  EXPECT_EQ(recorder.All().size(), atStop);
}

// While changes keep coming, the worker (and in the threaded mode the notify thread) still
// sees its abort and ends on its own: no thread is terminated or left running.
TEST_P(Engine, StopInTheMiddleOfABurstEndsTheThreadsOnTheirOwn) {
  for (TSignalType type : {stMessages, stThreaded}) {
    watch.SetSignalType(type);
    StartWatching();
    std::atomic<bool> run{true};
    std::thread burst([&] {
      for (int i = 0; run; ++i)
        tree.Write("burst" + std::to_string(i % 500));
    });
    ASSERT_TRUE(recorder.WaitUntil([](const auto& got) { return got.size() > 100; }));
    const std::size_t forcedBefore = TThread::ForcedEnds();
    watch.Stop();
    run = false;
    burst.join();
    EXPECT_EQ(TThread::ForcedEnds(), forcedBefore) << "signal type " << int(type);
    EXPECT_FALSE(watch.Running());
    recorder.Clear();
  }
}

TEST_P(Engine, AFailureOnEveryPassIsReportedOnceAndStopEndsTheWorkerOnItsOwn) {
  TDirWatchThread::SetRetryDelaysForTesting(5, 40);
  watch.SetWatchOptions(TWatchOptions{});  // an empty filter: the system refuses every read
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.WaitForError());
  recorder.Settle(400);
  EXPECT_EQ(recorder.Errors().size(), 1u) << Describe(recorder.All());
  const std::size_t forcedBefore = TThread::ForcedEnds();
  watch.Stop();
  EXPECT_EQ(TThread::ForcedEnds(), forcedBefore);
  TDirWatchThread::SetRetryDelaysForTesting(50, 1000);
}

// The snapshot of the last watch of a folder, given to the next start: what changed while
// nothing watched is delivered as found by rescanning, once, and only that.
TEST_P(Engine, WhatChangedWhileStoppedIsDeliveredAtTheNextStart) {
  tree.Write("kept", "1");
  tree.Write("old");
  tree.Write("grows", "1");
  tree.MakeDir("d");
  StartWatching();
  watch.Stop();
  std::unique_ptr<TTreeSnapshot> last = watch.TakeLastSnapshot();
  ASSERT_NE(last, nullptr);
  // Made before the other goes: under Wine a file id is the inode number, which ext4 would
  // give the new file at once (the comparison tests show how that reads).
  tree.Write("new");
  tree.Remove("old");
  tree.Append("grows", "22");
  tree.Rename("d", "e");
  recorder.Clear();
  watch.SetBaselineSnapshot(std::move(last));
  watch.Start();
  // Where a walk gives no file identities the folder renamed is a removal and an addition.
  const std::set<std::u16string> expected = {u"Removed old", u"Added new", u"Modified grows",
                                             u"RenamedOld d", u"RenamedNew e"};
  const std::set<std::u16string> withoutIdentity = {u"Removed old", u"Added new", u"Modified grows",
                                                    u"Removed d", u"Added e"};
  auto inferred = [&] {
    std::set<std::u16string> got;
    for (const Delivered& d : recorder.Changes()) {
      if (d.inferred) got.insert(Utf8ToUtf16(test::EventText(d.action)) + u" " + d.name);
    }
    return got;
  };
  ASSERT_TRUE(recorder.WaitUntil([&](auto&) { return inferred().size() >= expected.size(); }))
      << Describe(recorder.All());
  ASSERT_TRUE(recorder.Sentinel(tree));
  const std::set<std::u16string> got = inferred();
  EXPECT_TRUE(got == expected || got == withoutIdentity) << Describe(recorder.All());
  for (const Delivered& d : recorder.Changes())
    EXPECT_TRUE(d.inferred) << "a change made while stopped was delivered twice: "
                            << Describe(recorder.All());
}

INSTANTIATE_TEST_SUITE_P(Sources, Engine, testing::Values(TSourceKind::Auto, TSourceKind::Fanotify),
                         [](const testing::TestParamInfo<TSourceKind>& param) {
                           return param.param == TSourceKind::Fanotify ? "Fanotify" : "Default";
                         });

}  // namespace
}  // namespace fw
