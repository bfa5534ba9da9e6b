// Several folders watched as one, on real folders (natively on Linux, under Wine for the Windows
// build): each change listed once, under the most specific folder; a folder gone ends its own
// watch only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "platform/text.h"
#include "support/fanotify_probe.h"
#include "support/system_traits.h"
#include "support/temp_tree.h"
#include "watch/watch_set.h"

namespace fw {
namespace {

using test::Rel;
using test::TempTree;

struct Row {
  std::size_t root;
  TWatchAction action;
  std::u16string name;
};

// With each of the system's sources: inotify leaves an inner folder's tree out of the outer
// folder's watch; fanotify and Windows see it from both, and the set drops the outer one's rows.
class WatchSetOnFolders : public testing::TestWithParam<TSourceKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TSourceKind::Fanotify) {
      const std::string why = test::FanotifyUnavailable(tree.Root().string());
      if (!why.empty()) GTEST_SKIP() << why;
    }
    set.First().SetSource(GetParam());
    set.OnChange = [this](std::size_t root, const TWatchChange& change) {
      rows.push_back({root, change.Action, change.FileName});
    };
    set.OnError = [this](std::size_t root, std::int32_t, const std::u16string&) {
      errors.push_back(root);
    };
    set.OnProgress = [this](const TWatchSetProgress& progress) { last = progress; };
    set.OnRootEnded = [this](std::size_t root) { ended.push_back(root); };
  }
  void TearDown() override { set.Stop(); }

  std::u16string Folder(std::string_view rel) const { return Utf8ToUtf16(tree.Path(rel).string()); }
  // Starts with these folders, the first one the set's own, and waits until every one is
  // watched.
  void Start(const std::vector<TWatchRoot>& roots) {
    set.First().SetDirectory(roots[0].Folder);
    set.First().SetWatchSubTree(roots[0].Subtree);
    set.SetMoreRoots({roots.begin() + 1, roots.end()});
    set.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return last.Total.Complete; }, 30000));
  }
  std::size_t Count(std::size_t root, TWatchAction action, const std::u16string& name) const {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const Row& r) {
      return r.root == root && r.action == action && r.name == name;
    }));
  }
  bool Await(std::size_t root, TWatchAction action, const std::u16string& name) {
    return loop.RunUntil([&] { return Count(root, action, name) > 0; }, 10000);
  }
  // Until a file made in each of these folders has come, so that everything before it has.
  bool Settled(const std::vector<std::pair<std::size_t, std::string>>& places) {
    ++sentinels;
    for (const auto& [root, folder] : places) {
      const std::string name = "sentinel" + std::to_string(sentinels);
      tree.Write(folder.empty() ? name : folder + "/" + name);
      if (!Await(root, waAdded, Utf8ToUtf16(name))) return false;
    }
    return true;
  }
  std::string Describe() const {
    std::ostringstream text;
    for (const Row& r : rows)
      text << r.root << ":" << Utf16ToUtf8(WatchActionName(r.action)) << ":" << Utf16ToUtf8(r.name)
           << " ";
    return text.str();
  }

  TMessageLoop loop;
  TempTree tree;
  TWatchSet set;
  std::vector<Row> rows;
  std::vector<std::size_t> errors, ended;
  TWatchSetProgress last;
  int sentinels = 0;
};

TEST_P(WatchSetOnFolders, EachFolderListsItsOwnChangesOnceAndAMoveBetweenThemIsTwoHalves) {
  for (const char* f : {"a", "b", "c"})
    tree.MakeDir(f);
  Start({{Folder("a"), true}, {Folder("b"), true}, {Folder("c"), false}});
  EXPECT_EQ(set.RootCount(), 3u);
  EXPECT_TRUE(set.Overlaps().empty());
  EXPECT_EQ(last.Roots, 3u);
  tree.Write("a/one.txt", "1");
  tree.Write("b/one.txt", "1");
  tree.Write("c/one.txt", "1");
  tree.Rename("a/one.txt", "b/moved.txt");
  ASSERT_TRUE(Settled({{0, "a"}, {1, "b"}, {2, "c"}})) << Describe();
  for (std::size_t root : {0u, 1u, 2u})
    EXPECT_EQ(Count(root, waAdded, u"one.txt"), 1u) << root << ": " << Describe();
  // Each folder's worker sees its half of the move.
  EXPECT_EQ(Count(0, waRemoved, u"one.txt"), 1u) << Describe();
  EXPECT_EQ(Count(1, waAdded, u"moved.txt"), 1u) << Describe();
  EXPECT_TRUE(errors.empty());
}

// A folder inside another, and the same folder named twice: watched once, each change listed
// once, under the inner folder. When the inner folder goes, it alone ends; made again, the outer
// folder lists what happens in it.
TEST_P(WatchSetOnFolders, OverlappingFoldersAreWatchedOnceAndListedUnderTheInnerOne) {
  tree.MakeDir("inner");
  std::vector<TWatchRoot> roots{
      {Folder(""), true},
      {Folder("inner"), true},
      {Folder("inner") + PathDelimiter() + u"." + PathDelimiter(), false}};
  // The same folder through a link, where links to folders can be made.
  std::error_code made;
  std::filesystem::create_directory_symlink(tree.Path("inner"), tree.Path("link"), made);
  if (!made) roots.push_back({Folder("link"), true});
  Start(roots);
  EXPECT_EQ(set.RootCount(), 2u);
  EXPECT_EQ(set.Overlaps().size(), roots.size() - 1) << Utf16ToUtf8(set.Overlaps()[0]);
  tree.Write("top.txt", "x");
  tree.Write("inner/f.txt", "x");
  tree.MakeDir("inner/deeper");
  ASSERT_TRUE(Await(1, waAdded, u"deeper"));
  tree.Write("inner/deeper/g.txt", "x");
  ASSERT_TRUE(Settled({{0, ""}, {1, "inner"}, {1, "inner/deeper"}})) << Describe();
  EXPECT_EQ(Count(0, waAdded, u"top.txt"), 1u) << Describe();
  EXPECT_EQ(Count(1, waAdded, u"f.txt"), 1u) << Describe();
  EXPECT_EQ(Count(1, waAdded, Rel("deeper/g.txt")), 1u) << Describe();
  for (const Row& r : rows)
    EXPECT_FALSE(r.root == 0 && r.name.starts_with(u"inner") && r.name != u"inner") << Describe();

  if (const std::string why = test::DeletedFolderNotSaid(); !why.empty()) GTEST_SKIP() << why;
  tree.Remove("inner");
  ASSERT_TRUE(loop.RunUntil([&] { return !ended.empty(); }, 10000)) << Describe();
  EXPECT_EQ(ended, std::vector<std::size_t>{1});
  EXPECT_FALSE(last.Total.Ended);
  tree.MakeDir("inner");
  ASSERT_TRUE(Await(0, waAdded, u"inner"));
  tree.Write("inner/again.txt", "x");
  EXPECT_TRUE(Await(0, waAdded, Rel("inner/again.txt"))) << Describe();
}

INSTANTIATE_TEST_SUITE_P(Sources, WatchSetOnFolders,
                         testing::Values(TSourceKind::Auto, TSourceKind::Fanotify),
                         [](const auto& p) {
                           return p.param == TSourceKind::Fanotify ? "Fanotify" : "System";
                         });

}  // namespace
}  // namespace fw
