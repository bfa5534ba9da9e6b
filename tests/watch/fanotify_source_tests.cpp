// The fanotify source on real folders, read by hand: the operations are made first and read in
// one round, so that the round holds events of folders that moved or went after them. Skipped
// where this process may not mark a file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/change_recorder.h"
#include "support/fanotify_probe.h"
#include "support/temp_tree.h"
#include "watch/change_source.h"
#include "watch/directory_watch.h"
#include "watch/fanotify_source.h"
#include "watch/process_names.h"

namespace fw {
namespace {

using test::TempTree;

// What the source says: "Added d/f", a folder with a trailing "/", "error 1022".
struct Lines : TChangeSink {
  std::vector<std::string> lines;
  void Deliver(const TChangeBatch& changes) override {
    for (std::size_t i = 0; i < changes.Size(); ++i) {
      const TChange c = changes[i];
      lines.push_back(test::EventText(c.Action) + " " + Utf16ToUtf8(c.Name) +
                      ((c.Flags & cfFolder) ? "/" : ""));
    }
  }
  void ReportError(const std::u16string&, std::int32_t code) override {
    lines.push_back("error " + std::to_string(code));
  }
  bool AbortRequested() override { return false; }
};

class FanotifySource : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::FanotifyUnavailable(tree.Root().string());
    if (!why.empty()) GTEST_SKIP() << why;
  }
  // A source on the tree's "root" folder; siblings of it lie outside.
  std::unique_ptr<TFanotifySource> Watch(bool subtree = true) {
    tree.MakeDir("root");
    auto source = std::make_unique<TFanotifySource>(tree.Path("root").string(), subtree, 0x17F,
                                                    std::size_t{1} << 20, sink);
    source->Arm();
    return source;
  }
  // What one read gives, without the other changes of the file system (none are in the tree).
  std::vector<std::string> Read(TFanotifySource& source) {
    sink.lines.clear();
    EXPECT_TRUE(source.Read());
    return sink.lines;
  }

  TempTree tree;
  Lines sink;
};

using Want = std::vector<std::string>;

TEST_F(FanotifySource, RenamesArePairedInOneFolderAndAreAMoveAcrossFolders) {
  tree.MakeDir("root/a");
  tree.MakeDir("root/b");
  tree.Write("root/a/x");
  auto source = Watch();
  tree.Rename("root/a/x", "root/a/y");
  tree.Rename("root/a/y", "root/b/y");
  tree.Rename("root/b", "root/c");
  EXPECT_EQ(Read(*source), (Want{"RenamedOld a/x", "RenamedNew a/y", "Removed a/y", "Added b/y",
                                 "RenamedOld b/", "RenamedNew c/"}));
  EXPECT_TRUE(source->PairedRenames() || source->TargetHandles());
}

// The folder was renamed before its events are read: they are listed under the name it had
// then, and what follows the rename under the new one.
TEST_F(FanotifySource, AFolderRenamedAndWrittenIntoKeepsEachChangeUnderItsNameThen) {
  tree.MakeDir("root/d/deep");
  auto source = Watch();
  tree.Write("root/d/deep/before");
  tree.Rename("root/d", "root/e");
  tree.Write("root/e/deep/after");
  tree.MakeDir("root/e/new");
  tree.Write("root/e/new/inside");
  EXPECT_EQ(Read(*source), (Want{"Added d/deep/before", "RenamedOld d/", "RenamedNew e/",
                                 "Added e/deep/after", "Added e/new/", "Added e/new/inside"}));
  // The second round knows the folders by now.
  tree.Write("root/e/deep/later");
  EXPECT_EQ(Read(*source), (Want{"Added e/deep/later"}));
}

// Folders that existed before the watch are gone when their events are read: the deletes
// themselves say where they were.
TEST_F(FanotifySource, ATreeDeletedIsListedEntryByEntryWithNothingLost) {
  tree.MakeDir("root/t/u/v");
  tree.Write("root/t/u/v/f");
  tree.Write("root/t/g");
  auto source = Watch();
  tree.Remove("root/t");
  const Want got = Read(*source);
  for (const char* want :
       {"Removed t/u/v/f", "Removed t/u/v/", "Removed t/u/", "Removed t/g", "Removed t/"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
  }
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(got.back(), "Removed t/");
}

// The kernel merges the queued events of one entry: a folder made and deleted again is one event,
// before the events inside it. Its removal still comes after them.
TEST_F(FanotifySource, AFolderMadeAndDeletedInOneReadIsRemovedAfterWhatHappenedInside) {
  auto source = Watch();
  tree.MakeDir("root/tmp/sub");
  tree.Write("root/tmp/sub/f");
  tree.Write("root/tmp/g");
  tree.Remove("root/tmp");
  tree.MakeDir("root/tmp");
  EXPECT_EQ(Read(*source), (Want{"Added tmp/", "Added tmp/sub/", "Added tmp/sub/f",
                                 "Removed tmp/sub/f", "Removed tmp/sub/", "Added tmp/g",
                                 "Removed tmp/g", "Removed tmp/", "Added tmp/"}));
}

TEST_F(FanotifySource, ChangesOutsideTheTreeOrBelowItsFoldersWithoutSubtreeAreDropped) {
  tree.MakeDir("sibling/deep");
  tree.MakeDir("root/sub");
  {
    auto source = Watch();
    tree.Write("sibling/f");
    tree.Write("sibling/deep/g");
    tree.Rename("sibling/deep", "root/moved");  // moved in: its contents are not listed
    tree.Rename("root/sub", "sibling/sub");     // moved out
    tree.Write("sibling/sub/h");
    tree.Write("root/in");
    EXPECT_EQ(Read(*source), (Want{"Added moved/", "Removed sub/", "Added in"}));
  }
  auto source = Watch(false);
  tree.Write("root/moved/below");
  tree.Write("root/top");
  EXPECT_EQ(Read(*source), (Want{"Added top"}));
}

// The root deleted or moved ends the watch, said once; a folder above it renamed takes it along.
TEST_F(FanotifySource, TheRootGoneEndsTheWatchAndAFolderAboveItRenamedTakesItAlong) {
  tree.MakeDir("above/root");
  auto source = std::make_unique<TFanotifySource>(tree.Path("above/root").string(), true, 0x17F,
                                                  std::size_t{1} << 20, sink);
  tree.Rename("above", "moved");
  tree.Write("moved/root/f");
  EXPECT_EQ(Read(*source), (Want{"Added f"}));
  tree.Rename("moved/root", "elsewhere");
  EXPECT_EQ(Read(*source), (Want{"error 2"}));
  EXPECT_TRUE(source->Gone());
}

// A folder that cannot be found again (nothing in the round says where it went, and its handle
// opens nothing) is changes lost: error 1022, once, and watching goes on.
TEST_F(FanotifySource, AHandleThatCannotBeResolvedIsChangesLost) {
  tree.MakeDir("root/old");
  auto source = Watch();
  source->FailHandleOpensForTesting();
  tree.Write("root/old/f");
  tree.Write("root/old/g");
  EXPECT_EQ(Read(*source), (Want{"error 1022"}));
  // The mark sees the whole file system: what other programs do outside the root meanwhile is
  // dropped only where its folder can be found.
  source->FailHandleOpensForTesting(false);
  tree.Write("root/after");
  EXPECT_EQ(Read(*source), (Want{"Added after"}));
}

// A process is named once while it lives; once it has ended it is forgotten, and its id then
// names nobody (an empty name). Ids of 0 and below are not known.
TEST(ProcessNames, NamesALiveProcessAndForgetsItOnceItHasEnded) {
  int hold[2], named[2];
  ASSERT_EQ(::pipe(hold), 0);
  ASSERT_EQ(::pipe(named), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(hold[1]);
    ::prctl(PR_SET_NAME, "named\tchild");
    const char c = 'n';
    if (::write(named[1], &c, 1) != 1) ::_exit(1);
    char got;
    while (::read(hold[0], &got, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(hold[0]);
  ::close(named[1]);
  char c;
  ASSERT_EQ(::read(named[0], &c, 1), 1);  // the child has its name
  ::close(named[0]);

  TProcessNames names;
  EXPECT_EQ(names.Who(0), TChangeWho{});
  TChangeWho who = names.Who(child);
  EXPECT_EQ(who.Pid, child);
  EXPECT_EQ(who.NameBytes(), "named\tchild");
  EXPECT_EQ(names.Known(), 1u);
  names.ForgetEnded();
  EXPECT_EQ(names.Known(), 1u);  // still alive
  EXPECT_EQ(names.Who(child), who);

  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  names.ForgetEnded();
  EXPECT_EQ(names.Known(), 0u);
  who = names.Who(child);
  EXPECT_EQ(who.Pid, child);
  EXPECT_EQ(who.NameBytes(), "");
}

// The engine's source for auto: a tree that has more folders than the number (lowered here to
// 50) is handed over to fanotify during the first scan, before ready, with one note that says
// why; a smaller one stays with inotify. Either way changes deep in the tree are listed.
class AutoSource : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::FanotifyUnavailable(std::filesystem::temp_directory_path());
    if (!why.empty()) GTEST_SKIP() << why;
    SetAutoFanotifyAboveFoldersForTesting(50);
  }
  void TearDown() override { SetAutoFanotifyAboveFoldersForTesting(0); }
};

TEST_F(AutoSource, ATreeOfMoreFoldersThanTheNumberIsWatchedWithFanotify) {
  for (const auto& [folders, fanotify] : {std::pair{60, true}, std::pair{10, false}}) {
    SCOPED_TRACE(std::to_string(folders) + " folders");
    TempTree tree;
    tree.MakeDir("deep/a/b/c/d");
    for (int i = 5; i < folders; ++i)
      tree.MakeDir("w" + std::to_string(i));
    TDirectoryWatch watch;
    test::ChangeRecorder recorder{watch};
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.WaitForReady());
    std::vector<std::u16string> notes;
    bool wholeTree = false;
    for (const TWatchProgress& p : recorder.Progress()) {
      if (!p.Note.empty()) notes.push_back(p.Note);
      if (p.Complete) wholeTree = p.FoldersWatched < 0;  // fanotify does not count folders
    }
    EXPECT_EQ(wholeTree, fanotify);
    if (fanotify) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0], u"the tree of " + tree.RootText() +
                              u" has more than 50 folders: watching it with fanotify");
    } else {
      EXPECT_TRUE(notes.empty());
    }
    tree.Write("deep/a/b/c/d/f");
    EXPECT_TRUE(recorder.WaitFor(waAdded, u"deep/a/b/c/d/f")) << test::Describe(recorder.All());
    EXPECT_TRUE(recorder.Errors().empty()) << test::Describe(recorder.Errors());
  }
}

// An overflow of the kernel's queue of 16,384 events, with a reader that stops reading: the
// overflow is changes lost (1022), and the comparison with the snapshot that follows finds what
// the queue could not hold. Every file made meanwhile is listed once: as the queue had it, or
// after the loss, found by the comparison (inferred).
class FanotifyOverflow : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = test::FanotifyUnavailable(tree.Root().string());
    if (!why.empty()) GTEST_SKIP() << why;
    TFanotifySource::KeepQueueLimitForTesting(true);
  }
  void TearDown() override {
    TFanotifySource::PauseReadsForTesting(false);
    TFanotifySource::KeepQueueLimitForTesting(false);
  }
  TempTree tree;
};

TEST_F(FanotifyOverflow, APausedReaderLosesTheQueueAndTheComparisonFindsEveryFile) {
  constexpr int kFiles = 20000;
  tree.MakeDir("many");
  TDirectoryWatch watch;
  test::ChangeRecorder recorder{watch};
  watch.SetSource(TSourceKind::Fanotify);
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.WaitForReady());
  ASSERT_TRUE(recorder.Errors().empty()) << test::Describe(recorder.Errors());

  // Paused once a read has met the pause: nothing is read from then on.
  TFanotifySource::PauseReadsForTesting(true);
  tree.Write("marker");
  for (int i = 0; i < 10000 && !TFanotifySource::ReadMetPauseForTesting(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(TFanotifySource::ReadMetPauseForTesting());
  const std::string many = tree.Path("many").string() + "/";
  for (int i = 0; i < kFiles; ++i) {
    const int fd = ::open((many + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  TFanotifySource::PauseReadsForTesting(false);

  const auto last = u"many/" + Utf8ToUtf16(std::to_string(kFiles - 1));
  ASSERT_TRUE(recorder.WaitUntil(
      [&](const std::vector<test::Delivered>& got) {
        std::size_t added = 0;
        for (const auto& d : got)
          added += !d.isError && d.action == waAdded && d.name.rfind(u"many/", 0) == 0 ? 1 : 0;
        return added >= kFiles;
      },
      60000))
      << recorder.All().size() << " rows";
  recorder.Settle(100);  // a repeat would come now
  std::map<std::u16string, int> listed;
  std::size_t inferred = 0, lossAt = 0, firstInferredAt = 0;
  const std::vector<test::Delivered> all = recorder.All();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const test::Delivered& d = all[i];
    if (d.isError) {
      EXPECT_EQ(d.code, 1022) << Utf16ToUtf8(d.name);
      if (lossAt == 0) lossAt = i + 1;
      continue;
    }
    if (d.action != waAdded || d.name.rfind(u"many/", 0) != 0) continue;
    ++listed[d.name];
    if (d.inferred && ++inferred == 1) firstInferredAt = i + 1;
  }
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kFiles));
  for (const auto& [name, times] : listed) {
    if (times != 1) ADD_FAILURE() << Utf16ToUtf8(name) << " listed " << times << " times";
  }
  EXPECT_EQ(listed.count(last), 1u);
  // The queue held at most 16,384 of them: the rest were found by the comparison, after the loss.
  EXPECT_GE(inferred, static_cast<std::size_t>(kFiles - 16384));
  ASSERT_GT(lossAt, 0u);
  EXPECT_LT(lossAt, firstInferredAt);
}

}  // namespace
}  // namespace fw
