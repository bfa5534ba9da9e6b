// File systems mounted on folders inside the watched tree: the mount table's reading, and real
// mounts (tmpfs, bind) made as root in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/change_recorder.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"
#include "watch/mount_watch.h"

namespace fw {
namespace {

using test::ChangeRecorder;
using test::Delivered;
using test::Describe;
using test::TempTree;

TEST(MountTable, LinesGiveTheMountAndItsFolderWithEscapesUndone) {
  const std::string table =
      "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
      "66 46 0:40 / /data/my\\040files rw - tmpfs none rw\n"
      "67 46 0:41 /sub /data/tab\\011nl\\012back\\134slash rw - tmpfs none rw\n"
      "68 46 0:42 / /data/not\\08octal rw - tmpfs none rw\n"
      "garbage line\n"
      "x 46 0:43 / /data/bad-id rw - tmpfs none rw\n"
      "69 46 0:44 / relative rw - tmpfs none rw\n"
      "70 46 0:45 / /data/last-without-line-break rw - tmpfs none rw";
  const std::vector<TMountEntry> want = {{21, "/proc"},
                                         {66, "/data/my files"},
                                         {67, "/data/tab\tnl\nback\\slash"},
                                         {68, "/data/not\\08octal"},
                                         {70, "/data/last-without-line-break"}};
  EXPECT_EQ(ParseMountInfo(table), want);
}

TEST(MountTable, OnlyMountsStrictlyBelowTheRootCountAndChangesAreListedParentsFirst) {
  const std::vector<TMountEntry> mounts = {{1, "/"},         {2, "/w"},   {3, "/w/a"},
                                           {4, "/w2/b"},     {5, "/w/a"}, {6, "/w/c/d"},
                                           {7, "/other/w/e"}};
  using Set = TMountSet;
  EXPECT_EQ(MountsBelow(mounts, "/w"), (Set{{3, "a"}, {5, "a"}, {6, "c/d"}}));
  EXPECT_EQ(MountsBelow(mounts, "/").size(), mounts.size() - 1);

  struct Case {
    const char* what;
    Set before, after;
    std::vector<std::string> places;
  } cases[] = {
      {"nothing", {{3, "a"}}, {{3, "a"}}, {}},
      {"mounted", {}, {{3, "a"}}, {"a"}},
      {"unmounted", {{3, "a"}, {6, "c/d"}}, {{3, "a"}}, {"c/d"}},
      {"stacked on a mount", {{3, "a"}}, {{3, "a"}, {8, "a"}}, {"a"}},
      {"moved", {{3, "x/y/z"}}, {{3, "a"}}, {"a", "x/y/z"}},
      {"below first", {{9, "a/b"}}, {{8, "a"}}, {"a", "a/b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChangedPlaces(c.before, c.after), c.places) << c.what;
}

// Real mounts: root only, in a mount namespace of this test process (nothing it mounts is seen
// outside it, whatever happens to the test). Every mount is undone in TearDown.
class MountsInTree : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    const std::string why = PrivateMountNamespace();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // What the tree holds at the start is in the snapshot's first walk.
  void StartWatching() {
    watch.SetWatchSubTree(true);
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.AwaitWatched(tree));
  }

  void TearDown() override {
    // The last one first: a mount may lie on another.
    while (!mounted_.empty()) {
      ::umount2(mounted_.back().c_str(), MNT_DETACH);
      mounted_.pop_back();
    }
  }

  static std::string PrivateMountNamespace() {
    static const std::string why = [] {
      if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
      const TempTree probe;
      if (::mount("fwtest", probe.Root().c_str(), "tmpfs", 0, "size=1m") != 0)
        return std::string("a tmpfs cannot be mounted: ") + std::strerror(errno);
      ::umount(probe.Root().c_str());
      return std::string();
    }();
    return why;
  }

  // Mounts a tmpfs on, or binds `source` to, the folder `rel` of the tree.
  bool Mount(const std::string& rel, const std::string& source = {}) {
    const std::string target = tree.Path(rel).string();
    const int r = source.empty()
                      ? ::mount("fwtest", target.c_str(), "tmpfs", 0, "size=1m")
                      : ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
    if (r != 0) {
      ADD_FAILURE() << "mount on " << target << ": " << std::strerror(errno);
      return false;
    }
    mounted_.push_back(target);
    return true;
  }

  bool Unmount(const std::string& rel) {
    const std::string target = tree.Path(rel).string();
    if (::umount(target.c_str()) != 0) {
      ADD_FAILURE() << "umount " << target << ": " << std::strerror(errno);
      return false;
    }
    std::erase(mounted_, target);
    return true;
  }

  // "Added sub/a" for each change, with " (found)" when it was found by rescanning.
  static std::string Row(const Delivered& d) {
    return test::EventText(d.action) + " " + Utf16ToUtf8(d.name) + (d.inferred ? " (found)" : "");
  }
  std::multiset<std::string> Rows() const {
    std::multiset<std::string> rows;
    for (const Delivered& d : recorder.Changes())
      rows.insert(Row(d));
    return rows;
  }
  // Waits until every one of `want` has come; then nothing else may have.
  void ExpectRows(const std::multiset<std::string>& want) {
    ASSERT_TRUE(recorder.WaitUntil([&](auto&) { return Rows().size() >= want.size(); }))
        << Describe(recorder.All());
    ASSERT_TRUE(recorder.Sentinel(tree));
    EXPECT_EQ(Rows(), want) << Describe(recorder.All());
    EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.All());
    recorder.Clear();
  }

  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
  std::vector<std::string> mounted_;
};

TEST_F(MountsInTree, ATmpfsHidesTheFilesOfItsFolderShowsItsOwnAndItsUnmountShowsThemAgain) {
  tree.MakeDir("sub/inner");
  tree.Write("sub/a");
  tree.Write("sub/inner/b");
  StartWatching();

  ASSERT_TRUE(Mount("sub"));
  // The folder itself stays: only what it shows changed.
  ExpectRows({"Removed sub/a (found)", "Removed sub/inner/b (found)", "Removed sub/inner (found)"});

  tree.Write("sub/new");
  tree.MakeDir("sub/made");
  tree.Write("sub/made/deeper");
  ExpectRows({"Added sub/new", "Added sub/made", "Added sub/made/deeper"});

  ASSERT_TRUE(Unmount("sub"));
  ExpectRows({"Removed sub/new (found)", "Removed sub/made/deeper (found)",
              "Removed sub/made (found)", "Added sub/a (found)", "Added sub/inner (found)",
              "Added sub/inner/b (found)"});

  // The folder that was hidden is watched again.
  tree.Write("sub/inner/after");
  ExpectRows({"Added sub/inner/after"});
}

TEST_F(MountsInTree, ABindMountShowsAnotherFolderUntilItIsUnmountedAndThatFolderIsLeftAlone) {
  TempTree other;
  other.MakeDir("y");
  other.Write("x");
  other.Write("y/z");
  tree.MakeDir("sub");
  tree.Write("sub/a");
  StartWatching();

  ASSERT_TRUE(Mount("sub", other.Root().string()));
  ExpectRows({"Removed sub/a (found)", "Added sub/x (found)", "Added sub/y (found)",
              "Added sub/y/z (found)"});

  other.Write("y/through-the-source");
  ExpectRows({"Added sub/y/through-the-source"});

  ASSERT_TRUE(Unmount("sub"));
  ExpectRows({"Removed sub/x (found)", "Removed sub/y/z (found)",
              "Removed sub/y/through-the-source (found)", "Removed sub/y (found)",
              "Added sub/a (found)"});

  // The bound folder is still there, outside the tree: its watches went with the mount.
  other.Write("y/after-the-unmount");
  other.Write("x", "changed");
  ExpectRows({});
}

}  // namespace
}  // namespace fw
