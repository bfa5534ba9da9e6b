// The snapshots of earlier watches, kept between runs so that the next start of the same
// folder lists what changed while nothing watched ("List Changes Made While Stopped",
// foldwatch-cli --since-last-run).
//
// One file per folder and options in the user's cache folder (<cache>/<company>/<product>/,
// $XDG_CACHE_HOME/HALVERN/Foldwatch on Linux, %LOCALAPPDATA%\HALVERN\Foldwatch on Windows),
// written whole through a rename; only the 20 newest are kept.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "watch/tree_snapshot.h"
#include "watch/watch_options.h"

namespace fw {

inline constexpr std::size_t kKeptSnapshots = 20;

// What the snapshot is for: a watch of this folder with these options.
struct TSnapshotKey {
  std::u16string Folder;
  bool Subtree = true;
  TWatchOptions Options = TWatchOptions::All();
};

// The cache folder itself (not created); empty when the system names no cache folder.
std::u16string SnapshotCacheFolder();
// The file of a key in `folder`.
std::u16string SnapshotFileOf(const std::u16string& folder, const TSnapshotKey& key);

struct TLoadedSnapshot {
  std::unique_ptr<TTreeSnapshot> Snapshot;  // null when there is none that can be used
  std::u16string Problem;                   // then one line that says why
};
// The snapshot of the last watch of the key's folder in `folder` (SnapshotCacheFolder()).
// Never throws: a missing, stale, damaged or foreign file gives a Problem.
TLoadedSnapshot LoadLastSnapshot(const std::u16string& folder, const TSnapshotKey& key);
// Writes the snapshot for the key (creating the cache folder), then removes the oldest files
// beyond kKeptSnapshots. Returns an empty text, or one line that says what failed.
std::u16string SaveSnapshot(const std::u16string& folder, const TSnapshotKey& key,
                            const TTreeSnapshot& snapshot);

}  // namespace fw
