// Folders renamed, swapped or re-created at speed, on real folders: each pattern is repeated
// over 20 or more folders in one test so that the race it depends on is met, and the list of
// changes must come out exact. The event orders behind them, one by one: inotify_rules_tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "support/change_recorder.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"
#include "watch/inotify_watcher.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {

using test::ChangeRecorder;
using test::Delivered;
using test::Describe;
using test::TempTree;

std::u16string U(const std::string& s) {
  return Utf8ToUtf16(s);
}

class InotifyRaces : public testing::Test {
 protected:
  void StartWatching() {
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.AwaitWatched(tree));
  }
  // How often each change was delivered, as "Added a/b".
  std::map<std::string, int> Tally() const {
    std::map<std::string, int> tally;
    for (const auto& d : recorder.Changes())
      ++tally[test::EventText(d.action) + " " + Utf16ToUtf8(d.name)];
    return tally;
  }
  // The index of the change in the list, or -1.
  int IndexOf(TWatchAction action, const std::string& name) const {
    const auto got = recorder.Changes();
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].Is(action, U(name))) return static_cast<int>(i);
    }
    return -1;
  }

  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
};

// A folder renamed (e.g. extracted into a staging folder, then put in place) right after
// subfolders were made in it: every subfolder is watched under its new path.
TEST_F(InotifyRaces, SubfoldersMadeJustBeforeTheirParentIsRenamedAreWatched) {
  StartWatching();
  constexpr int kRounds = 3, kSubfolders = 20;
  for (int r = 0; r < kRounds; ++r) {
    const std::string stage = "stage" + std::to_string(r);
    tree.MakeDir(stage);
    for (int i = 0; i < kSubfolders; ++i)
      tree.MakeDir(stage + "/sub" + std::to_string(i));
    tree.Rename(stage, "final" + std::to_string(r));
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (int r = 0; r < kRounds; ++r) {
    for (int i = 0; i < kSubfolders; ++i)
      tree.Write("final" + std::to_string(r) + "/sub" + std::to_string(i) + "/f.txt");
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  auto tally = Tally();
  std::size_t expected = 0;
  for (int r = 0; r < kRounds; ++r) {
    const std::string stage = "stage" + std::to_string(r), final = "final" + std::to_string(r);
    EXPECT_EQ(tally["Added " + stage], 1);
    const int old = IndexOf(waRenamedOld, stage);
    EXPECT_GE(old, 0);
    EXPECT_EQ(IndexOf(waRenamedNew, final), old + 1);
    expected += 3;
    for (int i = 0; i < kSubfolders; ++i) {
      const std::string sub = "/sub" + std::to_string(i);
      // Listed before the rename under the old name, or after it under the new one.
      EXPECT_EQ(tally["Added " + stage + sub] + tally["Added " + final + sub], 1) << sub;
      EXPECT_EQ(tally["Added " + final + sub + "/f.txt"], 1) << final << sub;
      expected += 2;
    }
  }
  EXPECT_EQ(recorder.Changes().size(), expected) << Describe(recorder.All());
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Built under a temporary name, then renamed into place, in a fast loop: the file written
// into each temporary folder is listed, under one of its two names.
TEST_F(InotifyRaces, FoldersBuiltUnderATemporaryNameThenRenamedKeepTheirFiles) {
  StartWatching();
  constexpr int kFolders = 40;
  for (int n = 0; n < kFolders; ++n) {
    const std::string tmp = ".t" + std::to_string(n);
    tree.MakeDir(tmp);
    tree.Write(tmp + "/a.txt");
    tree.Rename(tmp, "pkg" + std::to_string(n));
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (int n = 0; n < kFolders; ++n)
    tree.Write("pkg" + std::to_string(n) + "/b.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  auto tally = Tally();
  for (int n = 0; n < kFolders; ++n) {
    const std::string tmp = ".t" + std::to_string(n), pkg = "pkg" + std::to_string(n);
    EXPECT_EQ(tally["Added " + tmp], 1) << tmp;
    const int old = IndexOf(waRenamedOld, tmp);
    EXPECT_GE(old, 0) << tmp;
    EXPECT_EQ(IndexOf(waRenamedNew, pkg), old + 1) << pkg;
    EXPECT_EQ(tally["Added " + tmp + "/a.txt"] + tally["Added " + pkg + "/a.txt"], 1) << pkg;
    EXPECT_EQ(tally["Added " + pkg + "/b.txt"], 1) << pkg;
  }
  EXPECT_EQ(recorder.Changes().size(), 5u * kFolders) << Describe(recorder.All());
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Two folders swapped atomically (renameat2 with RENAME_EXCHANGE): both keep their paths.
TEST_F(InotifyRaces, FoldersSwappedAtomicallyReportLaterChangesUnderTheirNewPaths) {
  constexpr int kPairs = 20;
  for (int n = 0; n < kPairs; ++n) {
    tree.MakeDir("x" + std::to_string(n) + "/deep");
    tree.MakeDir("y" + std::to_string(n) + "/deep");
  }
  StartWatching();
  for (int n = 0; n < kPairs; ++n) {
    const auto x = tree.Path("x" + std::to_string(n)), y = tree.Path("y" + std::to_string(n));
    ASSERT_EQ(::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0);
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (int n = 0; n < kPairs; ++n) {
    tree.Write("x" + std::to_string(n) + "/deep/f.txt");
    tree.Write("y" + std::to_string(n) + "/deep/g.txt");
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  auto tally = Tally();
  for (int n = 0; n < kPairs; ++n) {
    const std::string x = "x" + std::to_string(n), y = "y" + std::to_string(n);
    EXPECT_EQ(tally["RenamedOld " + x], 1);
    EXPECT_EQ(tally["RenamedNew " + y], 1);
    EXPECT_EQ(tally["RenamedOld " + y], 1);
    EXPECT_EQ(tally["RenamedNew " + x], 1);
    EXPECT_EQ(tally["Added " + x + "/deep/f.txt"], 1) << x;
    EXPECT_EQ(tally["Added " + y + "/deep/g.txt"], 1) << y;
  }
  EXPECT_EQ(recorder.Changes().size(), 6u * kPairs) << Describe(recorder.All());
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Renames inside one folder while other threads write elsewhere in the tree: every rename is a
// RenamedOld followed at once by its RenamedNew, never a Removed and an Added.
TEST_F(InotifyRaces, RenamesStayPairedWhileOthersWriteElsewhere) {
  constexpr int kFiles = 3000;
  tree.MakeDir("r");
  tree.MakeDir("other");
  for (int i = 0; i < kFiles; ++i)
    tree.Write("r/f" + std::to_string(i));
  StartWatching();
  std::atomic<bool> run{true};
  std::atomic<int> renamed{0};
  std::vector<std::thread> writers;
  // Each writer keeps pace with the renames (a write for each), so the writes stay among them
  // all along while the kernel's queue (16,384 events) holds everything even if the watcher is
  // held up for the whole run, as on a loaded machine: this test is about pairing, not overflow.
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      std::ofstream out(tree.Path("other/w" + std::to_string(w)), std::ios::binary);
      int written = 0;
      while (run) {
        if (written > renamed + 50) {
          std::this_thread::yield();
          continue;
        }
        out << 'x';
        out.flush();
        ++written;
      }
    });
  }
  for (int i = 0; i < kFiles; ++i) {
    tree.Rename("r/f" + std::to_string(i), "r/g" + std::to_string(i));
    ++renamed;
  }
  run = false;
  for (auto& t : writers)
    t.join();
  ASSERT_TRUE(recorder.Sentinel(tree));
  std::vector<Delivered> renames;
  for (const auto& d : recorder.Changes()) {
    if (d.name.rfind(u"r/", 0) == 0) renames.push_back(d);
  }
  std::vector<Delivered> unpaired;
  for (std::size_t i = 0; i < renames.size(); ++i) {
    const bool paired = renames[i].action == waRenamedOld && i + 1 < renames.size() &&
                        renames[i + 1].Is(waRenamedNew, u"r/g" + renames[i].name.substr(3));
    if (paired) {
      ++i;
    } else {
      unpaired.push_back(renames[i]);
    }
  }
  EXPECT_TRUE(unpaired.empty()) << unpaired.size() << " not paired: " << Describe(unpaired);
  EXPECT_EQ(renames.size(), 2u * kFiles);
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Files made right after the watch says the tree is watched, deep in a large tree, are all
// reported.
TEST_F(InotifyRaces, FilesMadeRightAfterReadyInTheDeepestFoldersAreReported) {
  std::vector<std::string> leaves;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      for (int c = 0; c < 6; ++c) {
        leaves.push_back("a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" +
                         std::to_string(c) + "/d");
        tree.MakeDir(leaves.back());
      }
    }
  }
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.WaitForReady());
  for (const auto& leaf : leaves)
    tree.Write(leaf + "/f");
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto progress = recorder.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (TWatchProgress{1 + 6 + 36 + 216 * 2, true}));
  auto tally = Tally();
  for (const auto& leaf : leaves)
    EXPECT_EQ(tally["Added " + leaf + "/f"], 1) << leaf;
  EXPECT_EQ(recorder.Changes().size(), leaves.size());
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Replays changes in order onto a tree of relative paths. Each must fit the tree as the
// changes before it left it: nothing added that is there, nothing removed, renamed or modified
// that is not. Returns the first that does not, or "".
std::string ReplayOnto(std::set<std::string>& paths, const std::vector<Delivered>& changes) {
  auto drop = [&](const std::string& top, const std::string& moveTo) {
    std::vector<std::string> moved;
    for (auto it = paths.lower_bound(top); it != paths.end();) {
      if (*it != top && it->rfind(top + "/", 0) != 0) break;
      moved.push_back(moveTo + it->substr(top.size()));
      it = paths.erase(it);
    }
    if (!moveTo.empty()) paths.insert(moved.begin(), moved.end());
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::string name = Utf16ToUtf8(changes[i].name);
    const bool there = paths.count(name) != 0;
    const std::string what = test::EventText(changes[i].action) + " " + name;
    switch (changes[i].action) {
      case waAdded:
        if (there) return what + " (there already)";
        paths.insert(name);
        break;
      case waRemoved:
        if (!there) return what + " (not there)";
        drop(name, {});
        break;
      case waModified:
        if (!there) return what + " (not there)";
        break;
      case waRenamedOld: {
        if (!there) return what + " (not there)";
        if (i + 1 == changes.size() || changes[i + 1].action != waRenamedNew)
          return what + " (no RenamedNew after it)";
        const std::string to = Utf16ToUtf8(changes[++i].name);
        if (paths.count(to) != 0) return "RenamedNew " + to + " (there already)";
        drop(name, to);
        break;
      }
      case waRenamedNew:
        return what + " (no RenamedOld before it)";
    }
  }
  return {};
}

// New folders in which files are made, renamed, moved out and deleted at once, 2,000 times:
// the folder's listing meets the events of its own names in every order, and the changes,
// replayed onto the tree as it was, must give the tree as it is.
TEST_F(InotifyRaces, NewFoldersBusyAtOnceReplayToTheTree) {
  StartWatching();
  // Plain calls, relative to the root, so that the operations follow each other closely.
  const int root = ::open(tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  auto write = [&](const std::string& rel) {
    const int fd = ::openat(root, rel.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  };
  auto rename = [&](const std::string& from, const std::string& to) {
    ASSERT_EQ(::renameat(root, from.c_str(), root, to.c_str()), 0) << from;
  };
  // In batches, each waited for, so that the kernel's queue never overflows, and replayed.
  constexpr int kBatches = 20, kFolders = 100;
  std::set<std::string> replayed;
  std::string fault;
  for (int b = 0; b < kBatches && fault.empty(); ++b) {
    for (int f = 0; f < kFolders; ++f) {
      const std::string d = "d" + std::to_string(b * kFolders + f);
      ASSERT_EQ(::mkdirat(root, d.c_str(), 0755), 0);
      write(d + "/a");
      write(d + "/b");
      rename(d + "/a", d + "/c");
      ASSERT_EQ(::unlinkat(root, (d + "/b").c_str(), 0), 0);
      write(d + "/e");
      rename(d + "/e", "out-" + d);
      write(d + "/g");
    }
    ASSERT_TRUE(recorder.Sentinel(tree));
    fault = ReplayOnto(replayed, recorder.Changes());
    EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
    recorder.Clear();
  }
  ::close(root);
  EXPECT_EQ(fault, "");
  std::set<std::string> actual;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
    const std::string rel = entry.path().lexically_relative(tree.Root()).generic_string();
    if (rel.rfind("sentinel-", 0) != 0) actual.insert(rel);
  }
  std::vector<std::string> differ;
  std::set_symmetric_difference(replayed.begin(), replayed.end(), actual.begin(), actual.end(),
                                std::back_inserter(differ));
  if (fault.empty()) {
    EXPECT_TRUE(differ.empty()) << differ.size() << " paths differ from the tree, the first "
                                << differ.front();
  }
}

// TInotifyWatcher on its own, so that its queue can overflow while nobody reads.
struct Collect : TInotifyWatcher::Sink {
  std::vector<std::u16string> names;
  std::vector<std::int32_t> errors;
  void Deliver(const TChangeBatch& changes) override {
    for (std::size_t i = 0; i < changes.Size(); ++i)
      names.emplace_back(changes[i].Name);
  }
  void ReportError(const std::u16string&, std::int32_t code) override { errors.push_back(code); }
  bool AbortRequested() override { return false; }
};

// Folders deleted and made again while the kernel's queue had overflowed are watched again.
TEST(InotifyRacesOverflow, FoldersRecreatedWhileChangesWereLostAreWatchedAgain) {
  TempTree tree;
  constexpr int kFolders = 20;
  for (int n = 0; n < kFolders; ++n)
    tree.MakeDir("d" + std::to_string(n));
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{17024}, sink);
  w.WatchTree();
  long queued = 16384;
  if (std::ifstream f("/proc/sys/fs/inotify/max_queued_events"); f) f >> queued;
  for (long i = 0; i < queued + 100; ++i)
    tree.Write("o" + std::to_string(i));  // nobody reads
  for (int n = 0; n < kFolders; ++n) {
    tree.Remove("d" + std::to_string(n));
    tree.MakeDir("d" + std::to_string(n));
  }
  ASSERT_TRUE(w.ReadEvents());
  EXPECT_EQ(sink.errors, std::vector<std::int32_t>{1022});
  sink.names.clear();
  for (int n = 0; n < kFolders; ++n)
    tree.Write("d" + std::to_string(n) + "/f.txt");
  ASSERT_TRUE(w.ReadEvents());
  std::vector<std::u16string> expected;
  for (int n = 0; n < kFolders; ++n)
    expected.push_back(U("d" + std::to_string(n) + "/f.txt"));
  EXPECT_EQ(sink.names, expected);
  EXPECT_EQ(sink.errors, std::vector<std::int32_t>{1022});
}

}  // namespace
}  // namespace fw
