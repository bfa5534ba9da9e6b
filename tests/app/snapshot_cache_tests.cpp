// The snapshots kept between runs, in a real folder: read back for the same folder and options
// only; a missing, stale, cut or foreign file is one line and no snapshot; only the newest are
// kept.
#include "app/snapshot_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "support/temp_tree.h"
#include "watch/tree_recovery.h"

namespace fw {
namespace {

using test::TempTree;

// Builds the snapshot to save by walking the tree's root through a TTreeReader; the walk is
// checked with EXPECT, so a failed walk marks the test failed but still returns what was gathered.
TTreeSnapshot WalkOf(const TempTree& tree) {
  TTreeReader reader(tree.RootText());
  TTreeSnapshot snap;
  EXPECT_TRUE(WalkTree(reader, true, snap, nullptr));
  return snap;
}

// SaveSnapshot and LoadLastSnapshot report problems as UTF-16; converting to UTF-8 lets gtest
// print them and search them with std::string::find.
std::string Text(const std::u16string& text) {
  return Utf16ToUtf8(text);
}

// The cache folder HALVERN/Foldwatch is never made by the test, so the empty problem from
// SaveSnapshot shows it creates missing folders on the way.
TEST(SnapshotCache, ASavedSnapshotIsReadBackForItsFolderAndOptionsOnly) {
  TempTree watched, cache;
  watched.MakeDir("d");
  watched.Write("d/f", "12");
  const std::u16string folder =
      cache.RootText() + PathDelimiter() + u"HALVERN" + PathDelimiter() + u"Foldwatch";
  const TSnapshotKey key{watched.RootText(), true, TWatchOptions::All()};
  // An empty problem text is how SaveSnapshot reports success.
  ASSERT_EQ(Text(SaveSnapshot(folder, key, WalkOf(watched))), "");
  const TLoadedSnapshot back = LoadLastSnapshot(folder, key);
  ASSERT_NE(back.Snapshot, nullptr) << Text(back.Problem);
  // Two entries: the folder d and the file d/f; the watched root itself is not counted.
  EXPECT_EQ(back.Snapshot->Count(), 2u);

  // Each key differs from the saved one in exactly one part (path, subfolder flag, options), and
  // each must miss.
  const struct {
    const char* what;
    TSnapshotKey key;
  } others[] = {
      {"another folder", {watched.RootText() + u"x", true, TWatchOptions::All()}},
      {"without subfolders", {watched.RootText(), false, TWatchOptions::All()}},
      {"other options", {watched.RootText(), true, TWatchOptions{}.With(woFileName)}},
  };
  for (const auto& o : others) {
    SCOPED_TRACE(o.what);
    const TLoadedSnapshot none = LoadLastSnapshot(folder, o.key);
    EXPECT_EQ(none.Snapshot, nullptr);
    // A key with no matching snapshot is reported like a first run, not as an error.
    EXPECT_NE(Text(none.Problem).find("No snapshot of an earlier run"), std::string::npos)
        << Text(none.Problem);
  }
}

// A file in the place of the key's snapshot that cannot be used: one line that says why, no
// snapshot, no exception.
TEST(SnapshotCache, FilesThatCannotBeUsedAreOneLineEach) {
  TempTree watched, cache;
  watched.Write("a");
  const TSnapshotKey key{watched.RootText(), true, TWatchOptions::All()};
  const TSnapshotKey other{watched.RootText() + u"-other", true, TWatchOptions::All()};
  const std::string good = WalkOf(watched).Serialize("unused");
  // Saving under another key gives real snapshot bytes; copied to this key's file they are valid
  // except that they name another folder.
  ASSERT_EQ(Text(SaveSnapshot(cache.RootText(), other, WalkOf(watched))), "");
  const std::filesystem::path otherFile = SnapshotFileOf(cache.RootText(), other);
  std::ifstream in(otherFile, std::ios::binary);
  const std::string otherBytes((std::istreambuf_iterator<char>(in)), {});
  std::string older = otherBytes;
  // One header byte is zeroed; the test expects LoadLastSnapshot to report this as another format
  // rather than as damage.
  older[6] = 0;

  const struct {
    const char* what;
    std::string bytes;
    bool folder;
    const char* says;
  } cases[] = {
      {"cut short", otherBytes.substr(0, otherBytes.size() / 2), false, "damaged or cut short"},
      {"an older format", older, false, "written in another format"},
      {"another folder's snapshot", otherBytes, false, "made for another folder"},
      {"not a snapshot", "[Settings]\r\n", false, "not a snapshot file"},
      {"a folder in its place", "", true, "cannot be read"},
  };
  // Every case reuses the one path of this key's snapshot; remove_all clears what the previous
  // case left, a folder included.
  const std::filesystem::path file = SnapshotFileOf(cache.RootText(), key);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    if (c.folder) {
      std::filesystem::create_directory(file);
    } else {
      std::ofstream(file, std::ios::binary) << c.bytes;
    }
    const TLoadedSnapshot loaded = LoadLastSnapshot(cache.RootText(), key);
    EXPECT_EQ(loaded.Snapshot, nullptr);
    EXPECT_NE(Text(loaded.Problem).find(c.says), std::string::npos) << Text(loaded.Problem);
    // The problem must fit on one line, so it can be shown as a single status or stderr line.
    EXPECT_EQ(Text(loaded.Problem).find('\n'), std::string::npos) << "one line";
  }
}

TEST(SnapshotCache, OnlyTheNewestAreKept) {
  TempTree watched, cache;
  const TTreeSnapshot snap = WalkOf(watched);
  // Five more saves than are kept, so exactly the five oldest must be dropped.
  const std::size_t saves = kKeptSnapshots + 5;
  auto keyOf = [&](std::size_t i) {
    return TSnapshotKey{watched.RootText() + u"-" + IntToU16(static_cast<long long>(i)), true,
                        TWatchOptions::All()};
  };
  // Save i is dated now minus (1000 - i) seconds: i = 0 is 1000 s old, i = 1 is 999 s old, so
  // order does not depend on how fast the loop runs.
  for (std::size_t i = 0; i < saves; ++i) {
    ASSERT_EQ(Text(SaveSnapshot(cache.RootText(), keyOf(i), snap)), "");
    // File times tell the newest; each save is given a time after the one before.
    std::filesystem::last_write_time(SnapshotFileOf(cache.RootText(), keyOf(i)),
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::seconds(static_cast<long long>(1000 - i)));
  }
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(cache.Root()))
    files += e.is_regular_file() ? 1 : 0;
  // Only regular files are counted, so a subfolder in the cache would not change the count.
  EXPECT_EQ(files, kKeptSnapshots);
  for (std::size_t i = 0; i < saves; ++i) {
    const bool kept = LoadLastSnapshot(cache.RootText(), keyOf(i)).Snapshot != nullptr;
    // Kept are indices saves - kKeptSnapshots up to saves - 1, i.e. 5 to kKeptSnapshots + 4; a
    // dropped one loads as no snapshot.
    EXPECT_EQ(kept, i >= saves - kKeptSnapshots) << i;
  }
}

}  // namespace
}  // namespace fw
