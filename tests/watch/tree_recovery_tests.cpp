// The snapshot of a watched tree and what is found by comparing walks of real folders: the
// changes a comparison finds, the snapshot following delivered changes, repeats dropped right
// after a comparison, and snapshot files read back, damaged or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "support/temp_tree.h"
#include "watch/tree_recovery.h"
#include "watch/tree_snapshot.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

using test::Rel;
using test::TempTree;

constexpr std::uint32_t kAll = 0x17F;

std::string ActionText(std::int32_t action) {
  static const char* const kNames[] = {"?",        "Added",      "Removed",
                                       "Modified", "RenamedOld", "RenamedNew"};
  return action >= 1 && action <= 5 ? kNames[action] : "?";
}

TTreeSnapshot Walk(const TempTree& tree, bool subtree = true) {
  TTreeReader reader(tree.RootText());
  TTreeSnapshot snap;
  EXPECT_TRUE(WalkTree(reader, subtree, snap, nullptr));
  return snap;
}

std::vector<std::string> Diff(const TTreeSnapshot& a, const TTreeSnapshot& b,
                              std::uint32_t filter = kAll) {
  std::vector<std::string> out;
  DiffSnapshots(a, b, filter, [&](std::int32_t action, const std::string& path, bool) {
    out.push_back(ActionText(action) + " " + path);
  });
  return out;
}

// Whether the walk gives identities (Linux: inodes; Windows: file ids, where the file system
// gives them).
bool HasIdentities(const TempTree& tree) {
  tree.Write("id-probe");
  const TTreeSnapshot snap = Walk(tree);
  const std::uint32_t probe = snap.FindPath("id-probe");
  const bool has = probe != TTreeSnapshot::kNone && snap.Facts(probe).FileId != 0;
  tree.Remove("id-probe");
  return has;
}

// Whether the walk's creation time moves with every write (Wine gives the last-write time), so
// that a file renamed and written to is not told from a new file that took its id.
bool CreationIsLastWrite(const TempTree& tree) {
  tree.Write("created-probe");
  const TTreeSnapshot before = Walk(tree);
  const std::filesystem::path probe = tree.Path("created-probe");
  std::filesystem::last_write_time(probe,
                                   std::filesystem::last_write_time(probe) - std::chrono::hours(1));
  const TTreeSnapshot after = Walk(tree);
  const std::uint64_t was = before.Facts(before.FindPath("created-probe")).Created;
  const std::uint64_t now = after.Facts(after.FindPath("created-probe")).Created;
  tree.Remove("created-probe");
  return was != now;
}

struct DiffCase {
  const char* what;
  std::function<void(const TempTree&)> before, change;
  std::vector<std::string> expected;         // in this order
  std::vector<std::string> withoutIdentity;  // where the system gives none (empty: the same)
  std::uint32_t filter = kAll;
  // Where the creation time is the last-write time (empty: the same).
  std::vector<std::string> creationIsLastWrite = {};
};

TEST(TreeDiff, FindsWhatChangedBetweenTwoWalks) {
  auto none = [](const TempTree&) {};
  // Where a file id is the bare inode number (Wine), a new item can take the number of one just
  // removed, which ext4 gives out again at once, and read as its rename: removed items are moved
  // out of the tree instead, which keeps their numbers taken.
  TempTree away;
  const std::vector<DiffCase> cases = {
      {"nothing changed", [](auto& t) { t.Write("a", "1"); }, none, {}, {}},
      {"file added", none, [](auto& t) { t.Write("a"); }, {"Added a"}, {}},
      {"file removed",
       [](auto& t) { t.Write("a"); },
       [](auto& t) { t.Remove("a"); },
       {"Removed a"},
       {}},
      {"file grown",
       [](auto& t) { t.Write("a", "1"); },
       [](auto& t) { t.Append("a", "23"); },
       {"Modified a"},
       {}},
      {"rename recognised by identity",
       [](auto& t) { t.Write("a", "1"); },
       [](auto& t) { t.Rename("a", "b"); },
       {"RenamedOld a", "RenamedNew b"},
       {"Removed a", "Added b"}},
      {"file removed and another made at once under another name: no rename",
       [](auto& t) { t.Write("a", "1"); },
       [](auto& t) {
         t.Remove("a");
         t.Write("b", "22");
       },
       {"Removed a", "Added b"},
       {}},
      {"moved to another folder and grown",
       [](auto& t) {
         t.MakeDir("d");
         t.Write("a", "1");
       },
       [](auto& t) {
         t.Rename("a", "d/a");
         t.Append("d/a", "2");
       },
       {"RenamedOld a", "RenamedNew d/a", "Modified d/a"},
       {"Removed a", "Added d/a"},
       kAll,
       {"Removed a", "Added d/a"}},
      {"folder replaced by a file of the same name",
       [](auto& t) {
         t.MakeDir("d");
         t.Write("d/f");
       },
       [&away](auto& t) {
         std::filesystem::rename(t.Path("d"), away.Path("d"));
         t.Write("d");
       },
       {"Removed d/f", "Removed d", "Added d"},
       {}},
      {"folder renamed: its contents go with it, a change inside is found",
       [](auto& t) {
         t.MakeDir("d");
         t.Write("d/f", "1");
       },
       [](auto& t) {
         t.Rename("d", "e");
         t.Append("e/f", "2");
       },
       {"RenamedOld d", "RenamedNew e", "Modified e/f"},
       {"Removed d/f", "Removed d", "Added e", "Added e/f"}},
      {"new folder: the folder before what it holds",
       none,
       [](auto& t) {
         t.MakeDir("n/m");
         t.Write("n/m/x");
       },
       {"Added n", "Added n/m", "Added n/m/x"},
       {}},
      {"a file replaced by another one under its name (saved through a temporary file)",
       [](auto& t) {
         t.Write("doc", "1");
         t.Write("other", "22");
       },
       [](auto& t) { t.Rename("other", "doc"); },
       {"Removed doc", "RenamedOld other", "RenamedNew doc"},
       {"Removed other", "Modified doc"}},
      {"file names not watched: only folders and contents",
       none,
       [](auto& t) {
         t.MakeDir("n");
         t.Write("n/x");
       },
       {"Added n"},
       {},
       kNotifyChangeDirName | kNotifyChangeSize},
  };
  for (const DiffCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    c.before(tree);
    const TTreeSnapshot before = Walk(tree);
    c.change(tree);
    const TTreeSnapshot after = Walk(tree);
    const std::vector<std::string>* expected = &c.expected;
    if (!HasIdentities(tree) && !c.withoutIdentity.empty()) {
      expected = &c.withoutIdentity;
    } else if (!c.creationIsLastWrite.empty() && CreationIsLastWrite(tree)) {
      expected = &c.creationIsLastWrite;
    }
    EXPECT_EQ(Diff(before, after, c.filter), *expected);
  }
}

// Each change found says what the entry is (was, for a removed one): the owner shows a folder
// as a folder whatever happened to it after.
TEST(TreeDiff, EachChangeSaysWhetherItsEntryIsAFolder) {
  TempTree tree;
  tree.MakeDir("gone");
  tree.Write("gone/f");
  tree.MakeDir("old");
  tree.Write("edit", "1");
  const TTreeSnapshot before = Walk(tree);
  // Moved out rather than deleted: where a file id is the bare inode number (Wine), what is
  // made next could take a deleted folder's number and read as its rename.
  TempTree away;
  std::filesystem::rename(tree.Path("gone"), away.Path("gone"));
  tree.Rename("old", "new");
  tree.MakeDir("made");
  tree.Append("edit", "22");
  const TTreeSnapshot after = Walk(tree);
  std::vector<std::string> got;
  DiffSnapshots(before, after, kAll, [&](std::int32_t action, const std::string& path, bool dir) {
    got.push_back(ActionText(action) + " " + path + (dir ? "/" : ""));
  });
  std::sort(got.begin(), got.end());
  const std::vector<std::string> renamed = {"RenamedNew new/", "RenamedOld old/"};
  std::vector<std::string> expected = {"Added made/", "Modified edit", "Removed gone/",
                                       "Removed gone/f"};
  if (HasIdentities(tree)) {
    expected.insert(expected.end(), renamed.begin(), renamed.end());
  } else {
    expected.insert(expected.end(), {"Added new/", "Removed old/"});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(TreeDiff, WithoutSubtreeOnlyTheFolderItselfIsCompared) {
  TempTree tree;
  tree.MakeDir("d");
  const TTreeSnapshot before = Walk(tree, false);
  tree.Write("d/deep");
  tree.Write("top");
  EXPECT_EQ(Diff(before, Walk(tree, false)), std::vector<std::string>{"Added top"});
}

// The records a worker delivers, as the snapshot follows them.
struct Records {
  std::vector<PNotifyRecord> list;
  ~Records() {
    for (PNotifyRecord r : list)
      FreeNotifyRecord(r);
  }
  Records& Add(std::int32_t action, std::string_view path) {
    list.push_back(NewNotifyRecord(action, Rel(path)));
    return *this;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (PNotifyRecord r : list) {
      std::string path = Utf16ToUtf8(r->AMsg);
      std::replace(path.begin(), path.end(), '\\', '/');
      out.push_back(ActionText(r->Code) + " " + path);
    }
    return out;
  }
};

class Recovery : public testing::Test {
 protected:
  void Build() {
    ASSERT_TRUE(recovery.Build(Collect(), nullptr));
    ASSERT_TRUE(found.empty());
  }
  TTreeRecovery::TEmit Collect() {
    // Everything a recovery emits was found by rescanning: "+" says so.
    return [this](std::int32_t action, bool, std::u16string_view name) {
      std::string path = Utf16ToUtf8(name);
      std::replace(path.begin(), path.end(), '\\', '/');
      found.push_back("+" + ActionText(action) + " " + path);
    };
  }
  std::vector<std::string> Rescan() {
    found.clear();
    recovery.NoteLost();
    recovery.Rescan(Collect(), nullptr);
    return found;
  }

  TempTree tree;
  TTreeRecovery recovery{tree.RootText(), true, kAll};
  std::vector<std::string> found;
};

// Folders the owner leaves out are kept unlisted by every walk, the first one, those into new
// folders and those of a comparison: nothing inside them is ever found.
TEST_F(Recovery, FoldersLeftOutAreNeverListedOrCompared) {
  recovery.SetLeaveOut(
      [](std::string_view relative) { return relative.ends_with("node_modules"); });
  tree.MakeDir("node_modules/p");
  tree.MakeDir("src");
  tree.Write("node_modules/p/a");
  tree.Write("src/b");
  Build();
  const TTreeSnapshot& snap = *recovery.Snapshot();
  ASSERT_NE(snap.FindPath("node_modules"), TTreeSnapshot::kNone);
  EXPECT_TRUE(snap.Unlisted(snap.FindPath("node_modules")));
  EXPECT_EQ(snap.FindPath("node_modules/p"), TTreeSnapshot::kNone);
  tree.Write("node_modules/p/a", "changed");
  tree.Write("node_modules/new");
  tree.Write("src/c");
  tree.MakeDir("lib/node_modules");
  tree.Write("lib/node_modules/x");
  std::vector<std::string> found = Rescan();
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{"+Added lib", "+Added lib/node_modules", "+Added src/c"}));
  // A folder that arrives is walked into, as far as the rule lets the walk go.
  tree.MakeDir("moved/node_modules");
  tree.Write("moved/node_modules/y");
  Records live;
  live.Add(kFileActionAdded, "moved");
  recovery.Follow(live.list);
  recovery.Settle();
  tree.Write("moved/node_modules/z");
  EXPECT_EQ(Rescan(), std::vector<std::string>{});
}

// Every change delivered is in the snapshot, so a comparison finds nothing that was delivered.
TEST_F(Recovery, TheSnapshotFollowsTheDeliveredChanges) {
  tree.Write("a", "1");
  tree.Write("gone");
  tree.MakeDir("d");
  Build();
  tree.Write("new", "x");
  tree.Append("a", "22");
  tree.Remove("gone");
  tree.Rename("d", "e");
  tree.MakeDir("m");
  tree.Write("m/inside");  // a folder moved in: its contents reported by nobody
  Records live;
  live.Add(kFileActionAdded, "new")
      .Add(kFileActionModified, "a")
      .Add(kFileActionRemoved, "gone")
      .Add(kFileActionRenamedOldName, "d")
      .Add(kFileActionRenamedNewName, "e")
      .Add(kFileActionAdded, "m");
  recovery.Follow(live.list);
  EXPECT_EQ(live.list.size(), 6u) << "outside a comparison every change is delivered";
  recovery.Settle();  // the worker has read what the system had queued
  EXPECT_EQ(Rescan(), std::vector<std::string>{});
}

// The changes delivered in the read that met the loss are followed by name only, as the
// comparison walks the tree anyway: none of them is found again, and what happened to them in
// the gap is found (a rename of such a file as Removed and Added: its identity was not looked
// up).
TEST_F(Recovery, ChangesDeliveredBeforeTheLossInTheSameReadAreNotFoundAgain) {
  const bool ids = HasIdentities(tree);
  tree.Write("a", "1");
  tree.MakeDir("d");
  Build();
  tree.Write("new");
  tree.Append("a", "22");
  tree.MakeDir("dir2");
  tree.Write("dir2/x");
  tree.Rename("d", "e");
  Records live;
  live.Add(kFileActionAdded, "new")
      .Add(kFileActionModified, "a")
      .Add(kFileActionAdded, "dir2")
      .Add(kFileActionAdded, "dir2/x")
      .Add(kFileActionRenamedOldName, "d")
      .Add(kFileActionRenamedNewName, "e");
  recovery.Follow(live.list);
  // The gap: none of this is delivered.
  tree.Rename("new", "newer");
  tree.Write("dir2/y");
  tree.Write("e/z");
  tree.Rename("a", "a2");  // still known by its identity
  std::vector<std::string> inferred = Rescan();
  std::sort(inferred.begin(), inferred.end());
  std::vector<std::string> expected = {"+Added dir2/y", "+Added e/z", "+Added newer",
                                       "+Removed new"};
  if (ids) {
    expected.insert(expected.end(), {"+RenamedNew a2", "+RenamedOld a"});
  } else {
    expected.insert(expected.end(), {"+Added a2", "+Removed a"});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(inferred, expected);
  // The new walk is the snapshot: its facts are known again.
  tree.Append("dir2/x", "1");
  EXPECT_EQ(Rescan(), std::vector<std::string>{"+Modified dir2/x"});
}

// A change delivered after its file was gone again (read late, after a burst) is kept by name:
// when the removal is among the changes lost, the comparison finds it, so the list never keeps
// a file that is not there.
TEST_F(Recovery, AFileListedButGoneWhoseRemovalWasLostIsFoundRemoved) {
  Build();
  tree.MakeDir("n");
  tree.Write("n/brief");
  tree.Remove("n");
  Records live;
  live.Add(kFileActionAdded, "n").Add(kFileActionAdded, "n/brief");
  recovery.Follow(live.list);
  EXPECT_EQ(live.list.size(), 2u);
  EXPECT_EQ(Rescan(), (std::vector<std::string>{"+Removed n/brief", "+Removed n"}));
}

// A program that writes a temporary file and renames it into place, or removes it: the pass
// is followed to the same snapshot, and the file renamed into place has its facts.
TEST_F(Recovery, TemporaryFilesOfOnePassLeaveTheSnapshotAsTheTreeIs) {
  tree.Write("doc", "old");
  Build();
  tree.Write("doc.tmp", "new text");
  tree.Rename("doc.tmp", "doc");
  tree.Write("scratch");
  tree.Remove("scratch");
  Records live;
  live.Add(kFileActionAdded, "doc.tmp")
      .Add(kFileActionModified, "doc.tmp")
      .Add(kFileActionRemoved, "doc")
      .Add(kFileActionRenamedOldName, "doc.tmp")
      .Add(kFileActionRenamedNewName, "doc")
      .Add(kFileActionAdded, "scratch")
      .Add(kFileActionModified, "scratch")
      .Add(kFileActionRemoved, "scratch");
  recovery.Follow(live.list);
  recovery.Settle();
  tree.Append("doc", "!");  // lost: only the facts looked up after the rename tell
  EXPECT_EQ(Rescan(), std::vector<std::string>{"+Modified doc"});
}

// A folder built (or moved in) under a temporary name and renamed into place within one read:
// the snapshot has it as a folder with what it holds, facts included, whether or not what it
// holds was reported.
TEST(RecoveryOfOneRead, AFolderRenamedIntoPlaceIsFollowedWhole) {
  for (const bool contentsReported : {true, false}) {
    SCOPED_TRACE(contentsReported ? "contents reported" : "moved in whole");
    TempTree tree;
    TTreeRecovery recovery{tree.RootText(), true, kAll};
    ASSERT_TRUE(recovery.Build([](std::int32_t, bool, std::u16string_view) {}, nullptr));
    tree.MakeDir("tmp");
    tree.Write("tmp/x", "1");
    tree.Rename("tmp", "final");
    Records live;
    live.Add(kFileActionAdded, "tmp");
    if (contentsReported) live.Add(kFileActionAdded, "tmp/x");
    live.Add(kFileActionRenamedOldName, "tmp").Add(kFileActionRenamedNewName, "final");
    recovery.Follow(live.list);
    recovery.Settle();
    tree.Append("final/x", "2");  // lost
    std::vector<std::string> found;
    recovery.NoteLost();
    recovery.Rescan(
        [&](std::int32_t action, bool, std::u16string_view name) {
          std::string path = Utf16ToUtf8(name);
          std::replace(path.begin(), path.end(), '\\', '/');
          found.push_back("+" + ActionText(action) + " " + path);
        },
        nullptr);
    EXPECT_EQ(found, std::vector<std::string>{"+Modified final/x"});
  }
}

// Where the look at one entry gives its identity (not Windows: there the system reports the
// removal of a file replaced itself).
bool LookGivesIdentity(const TempTree& tree) {
  tree.Write("id-probe");
  TTreeReader reader(tree.RootText());
  TEntryFacts facts;
  const bool has = reader.Stat("id-probe", facts) && facts.FileId != 0;
  tree.Remove("id-probe");
  return has;
}

// A file arriving where the snapshot knows a file is preceded by the removal of that file when
// it is another one, and only then: a file made while the first walk ran is in the snapshot
// already and is reported all the same. While changes were lost nothing is decided.
TEST_F(Recovery, AFileArrivingOverAnotherIsPrecededByItsRemovalOnlyWhenItIsAnother) {
  const bool look = LookGivesIdentity(tree);
  TempTree outside;
  tree.Write("seen");
  tree.Write("replaced", "old");
  tree.Write("source");
  tree.Write("target", "old");
  Build();
  outside.Write("in", "new");
  std::filesystem::rename(outside.Path("in"), tree.Path("replaced"));
  tree.Rename("source", "target");
  Records live;
  live.Add(kFileActionAdded, "seen")
      .Add(kFileActionAdded, "replaced")
      .Add(kFileActionRenamedOldName, "source")
      .Add(kFileActionRenamedNewName, "target");
  recovery.Follow(live.list);
  std::vector<std::string> expected = {"Added seen",     "Removed replaced",  "Added replaced",
                                       "Removed target", "RenamedOld source", "RenamedNew target"};
  if (!look) expected.erase(expected.begin() + 1);
  EXPECT_EQ(live.Texts(), expected);
  // The two halves of a rename in two batches: the removal goes before the second.
  tree.Write("source2");
  Records settled;
  settled.Add(kFileActionAdded, "source2");
  recovery.Follow(settled.list);
  recovery.Settle();
  tree.Rename("source2", "target");
  Records first, second;
  first.Add(kFileActionRenamedOldName, "source2");
  second.Add(kFileActionRenamedNewName, "target");
  recovery.Follow(first.list);
  recovery.Follow(second.list);
  std::vector<std::string> expected2 = {"Removed target", "RenamedNew target"};
  if (!look) expected2.erase(expected2.begin());
  EXPECT_EQ(second.Texts(), expected2);
  recovery.NoteLost();
  outside.Write("in", "newer");
  std::filesystem::rename(outside.Path("in"), tree.Path("replaced"));
  Records lost;
  lost.Add(kFileActionAdded, "replaced");
  recovery.Follow(lost.list);
  EXPECT_EQ(lost.Texts(), std::vector<std::string>{"Added replaced"});
}

// Changes made while the walk ran are reported by the system as well; those that repeat what
// the comparison found are dropped, the others are delivered, and once the system's queue of
// that time is read nothing more is dropped.
TEST_F(Recovery, ChangesDuringTheWalkAreNeitherLostNorDoubled) {
  tree.Write("a", "1");
  tree.Write("c");
  tree.Write("m", "1");
  Build();
  tree.Write("x");
  tree.Rename("a", "b");
  tree.Remove("c");
  tree.Append("m", "2");
  const std::vector<std::string> inferred = Rescan();
  ASSERT_FALSE(inferred.empty());
  tree.Write("y");  // after the walk
  Records live;
  live.Add(kFileActionAdded, "x")
      .Add(kFileActionRenamedOldName, "a")
      .Add(kFileActionRenamedNewName, "b")
      .Add(kFileActionRemoved, "c")
      .Add(kFileActionModified, "m")
      .Add(kFileActionAdded, "y");
  recovery.Follow(live.list);
  EXPECT_EQ(live.Texts(), std::vector<std::string>{"Added y"});
  recovery.EndOverlap();
  tree.Remove("y");
  tree.Write("y");
  Records later;
  later.Add(kFileActionRemoved, "y").Add(kFileActionAdded, "y");
  recovery.Follow(later.list);
  EXPECT_EQ(later.Texts(), (std::vector<std::string>{"Removed y", "Added y"}));
}

TEST_F(Recovery, AnEarlierSnapshotGivesWhatChangedSinceBeforeTheFirstLiveChange) {
  tree.Write("kept");
  tree.Write("old");
  Build();
  std::unique_ptr<TTreeSnapshot> saved = recovery.TakeSnapshot();
  ASSERT_NE(saved, nullptr);
  tree.Remove("old");
  tree.Write("new");  // ext4 gives it old's inode number at once
  TTreeRecovery next(tree.RootText(), true, kAll);
  next.SetBaseline(std::move(saved));
  found.clear();
  ASSERT_TRUE(next.Build(Collect(), nullptr));
  // The new file is not taken for the old one renamed, even where it has the old one's id
  // (Wine's ids are bare inode numbers): its creation time tells them apart.
  EXPECT_EQ(found, (std::vector<std::string>{"+Removed old", "+Added new"}));
}

TEST(TreeSnapshot, LookupsHoldThroughManyPutsMovesAndRemovals) {
  TTreeSnapshot snap;
  std::map<std::string, std::uint32_t> model;  // name in the root -> size
  std::mt19937 random(7);
  TEntryFacts facts;
  for (int step = 0; step < 20000; ++step) {
    const std::string name = "n" + std::to_string(random() % 3000);
    facts.Size = static_cast<std::uint64_t>(step);
    facts.Created = step % 3 == 0 ? 0 : facts.Size + 100;  // not every entry has one
    switch (random() % 4) {
      case 0:
      case 1:
        snap.Put(TTreeSnapshot::kRoot, name, facts);
        model[name] = static_cast<std::uint32_t>(step);
        break;
      case 2:
        if (auto e = snap.Find(TTreeSnapshot::kRoot, name); e != TTreeSnapshot::kNone) {
          snap.Remove(e);
        }
        model.erase(name);
        break;
      default: {
        const std::string to = "n" + std::to_string(random() % 3000);
        if (auto e = snap.Find(TTreeSnapshot::kRoot, name); e != TTreeSnapshot::kNone) {
          snap.Move(e, TTreeSnapshot::kRoot, to);
          model[to] = model[name];
          if (to != name) model.erase(name);
        }
      }
    }
    if (snap.WantsCompact()) snap.Compact();
  }
  snap.Compact();
  ASSERT_EQ(snap.Count(), model.size());
  for (const auto& [name, size] : model) {
    const std::uint32_t e = snap.FindPath(name);
    ASSERT_NE(e, TTreeSnapshot::kNone) << name;
    EXPECT_EQ(snap.Facts(e).Size, size) << name;
    EXPECT_EQ(snap.Facts(e).Created, size % 3 == 0 ? 0 : size + 100) << name;
  }
}

TEST(TreeSnapshot, RemovingAFolderTakesWhatIsBelowIt) {
  TTreeSnapshot snap;
  TEntryFacts folder;
  folder.Folder = true;
  const std::uint32_t d = snap.Put(TTreeSnapshot::kRoot, "d", folder);
  snap.Put(d, "f", {});
  snap.Remove(d);
  snap.Put(TTreeSnapshot::kRoot, "d", folder);
  EXPECT_EQ(snap.FindPath("d/f"), TTreeSnapshot::kNone);
  EXPECT_EQ(snap.Count(), 1u);
}

TEST(TreeSnapshot, FilesReadBackAndDamagedOnesAreRefusedWithAReason) {
  TempTree tree;
  tree.MakeDir("d/e");
  tree.Write("d/e/f", "123");
  tree.Write("top");
  const TTreeSnapshot snap = Walk(tree);
  const std::string bytes = snap.Serialize("key");
  TTreeSnapshot back;
  ASSERT_EQ(Utf16ToUtf8(TTreeSnapshot::Parse(bytes, "key", back)), "");
  EXPECT_EQ(back.Count(), 4u);
  EXPECT_EQ(Diff(snap, back), std::vector<std::string>{});
  for (const char* path : {"d", "d/e", "d/e/f", "top"}) {
    EXPECT_EQ(back.Facts(back.FindPath(path)), snap.Facts(snap.FindPath(path))) << path;
  }

  std::string older = bytes;
  older[6] = 0;  // the format's number
  std::string withoutCreation = bytes;
  withoutCreation[6] = 1;  // before entries kept their creation time
  std::string flipped = bytes;
  flipped[bytes.size() / 2] ^= 0x40;
  const struct {
    const char* what;
    std::string bytes;
    std::string key;
    std::string reason;
  } bad[] = {
      {"empty", "", "key", "not a snapshot file"},
      {"another file", "hello, world", "key", "not a snapshot file"},
      {"older format", older, "key", "written in another format"},
      {"format without creation times", withoutCreation, "key", "written in another format"},
      {"cut short", bytes.substr(0, bytes.size() - 5), "key", "damaged or cut short"},
      {"damaged", flipped, "key", "damaged or cut short"},
      {"another folder", bytes, "other", "made for another folder or other options"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    TTreeSnapshot out;
    EXPECT_EQ(Utf16ToUtf8(TTreeSnapshot::Parse(c.bytes, c.key, out)), c.reason);
    EXPECT_EQ(out.Count(), 0u) << "nothing half read";
  }
  // Every length the file can be cut to is refused, never read past its end.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    TTreeSnapshot out;
    EXPECT_NE(TTreeSnapshot::Parse(bytes.substr(0, n), "key", out), u"") << n;
  }
}

}  // namespace
}  // namespace fw
