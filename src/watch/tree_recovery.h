// TTreeRecovery: what a watch knows of its tree between notifications, shared by both workers.
//
// The snapshot (TTreeSnapshot) is walked once when watching starts and then follows every
// change the worker delivers. When the system says changes were lost (1022), the tree is walked
// again and compared with the snapshot; every difference is delivered as a change found by
// rescanning (Added, Removed, Modified, or RenamedOld/RenamedNew where the same identity has
// another name), and the new walk becomes the snapshot. The snapshot of an earlier run of the
// same folder is compared with the first walk the same way.
//
// Changes made while a walk runs are reported by the system as well and may already be in
// what the comparison found: right after a comparison, a change that repeats one it found
// (same kind, same name, the entry as the walk saw it) is dropped, until the worker has read
// everything the system queued meanwhile (EndOverlap).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/tree_reader.h"
#include "watch/leave_out.h"
#include "watch/notify_record.h"
#include "watch/tree_snapshot.h"

namespace fw {

// A change found by comparing: its action code, its path and whether the entry is a folder.
using TInferredEmit =
    std::function<void(std::int32_t action, const std::string& path, bool folder)>;

// Walks the tree below `reader`'s root into `into` (everything below the root when subtree,
// else its entries only); the folders `leaveOut` names are put in unlisted. False when `abort`
// said so.
bool WalkTree(TTreeReader& reader, bool subtree, TTreeSnapshot& into,
              const std::function<bool()>& abort, const TLeaveOutRule& leaveOut = {});

// The changes that turn `before` into `after`, as far as `filter` (FILE_NOTIFY_CHANGE_*) asks
// for them: Removed (what was below first), RenamedOld/RenamedNew (an identity under another
// name), Added (a folder before what it holds), Modified (a file's size or last-write time).
// Paths are relative, "/" between names. Folders that could not be listed are not compared.
// A folder at one of `mountPlaces` (paths) stays the same folder whatever its identity (a
// file system was mounted or unmounted on it): what it holds is compared.
void DiffSnapshots(const TTreeSnapshot& before, const TTreeSnapshot& after, std::uint32_t filter,
                   const TInferredEmit& emit,
                   const std::unordered_set<std::string>* mountPlaces = nullptr);

class TTreeRecovery {
 public:
  // Changes go out as entries of this name form: relative, the system's delimiter. Every one
  // is a change found by rescanning.
  using TEmit = std::function<void(std::int32_t action, bool folder, std::u16string_view name)>;
  using TAbort = std::function<bool()>;

  TTreeRecovery(std::u16string root, bool subtree, std::uint32_t filter);

  // The snapshot of an earlier run of this folder, compared with the first walk.
  void SetBaseline(std::unique_ptr<TTreeSnapshot> baseline) { baseline_ = std::move(baseline); }
  // Folders whose contents the owner has no use for and the source does not watch: every walk
  // keeps them unlisted, so what they hold is never compared.
  void SetLeaveOut(TLeaveOutRule rule) { leave_out_ = std::move(rule); }

  // The first walk; with a baseline, what differs from it is emitted. False
  // when the tree could not be read or the walk was aborted (the snapshot is then unusable).
  // `walked`: the tree as the source listed it while watching it; taken instead of a walk.
  bool Build(const TEmit& emit, const TAbort& abort, std::unique_ptr<TTreeSnapshot> walked = {});
  // The changes the worker is about to deliver, in order. They are followed when the worker has
  // read what the system had queued (Settle); right after a comparison they are followed at
  // once, and those that repeat what it found are released and taken out. So are, with what
  // was delivered before them, changes that need the snapshot to say what they are:
  // - a file that arrives (Added, RenamedNew) where the snapshot knows another file, by
  //   identity: the system did not report the replaced file's removal, which is put before it
  //   (before the rename's old name for a rename), as Windows reports it;
  // - a Modified only of attributes (cfAttributes), which is released and taken out when
  //   nothing the filter covers changed since the entry's attributes were last looked at.
  // Neither is decided while the snapshot follows by name only (changes were lost).
  void Follow(std::vector<PNotifyRecord>& records);
  // The snapshot follows the changes delivered since the last call: each new or changed entry
  // is looked at for its facts. When changes were lost after them, a comparison is owed that
  // walks the tree anyway: they are followed by name only (facts unknown: such an entry
  // compares equal to what the walk finds under its name, and never as modified).
  void Settle();
  // Changes were lost: the next Rescan compares.
  void NoteLost() { rescan_needed_ = true; }
  // File systems were mounted or unmounted on these folders (relative names): the next Rescan
  // compares, the folders themselves staying what they were.
  void NoteMountChanges(const std::vector<std::u16string>& places);
  bool RescanNeeded() const { return rescan_needed_; }
  // Walks the tree again, emits the differences and keeps the new walk.
  void Rescan(const TEmit& emit, const TAbort& abort);
  // Everything the system queued during the last walk has been delivered.
  void EndOverlap();
  // A first walk made by the source lists entries with their kind and identity only; their
  // size, times and birth are looked at after ready, a few folders at a time while the system
  // has nothing queued (FillFacts). Until then such an entry compares by identity (a rename is
  // found) but never as modified.
  bool FactsPending() const { return !facts_folders_.empty(); }
  void FillFacts(std::size_t folders);
  bool InOverlap() const { return overlap_; }

  // The snapshot as it stands, when it describes the tree (the first walk finished and no
  // comparison is owed); null otherwise.
  std::unique_ptr<TTreeSnapshot> TakeSnapshot();
  const TTreeSnapshot* Snapshot() const { return valid_ ? snapshot_.get() : nullptr; }

 private:
  struct TFollowed {
    std::int32_t action;
    std::string path;
    bool attributes;  // a Modified only of attributes
  };
  bool AsksForALook(const TFollowed& change) const;
  void Decided(std::vector<PNotifyRecord>& records, std::size_t first,
               const std::vector<char>& deliver);
  void Apply(std::vector<char>* deliver);
  void ApplyItems(const std::vector<TFollowed>& items, std::vector<char>* deliver);
  // Follows item i (and i + 1 with it, for a rename's two halves); returns how many it took.
  std::size_t ApplyAt(const std::vector<TFollowed>& items, std::size_t i,
                      std::vector<char>* deliver);
  bool FollowOne(std::int32_t action, const std::string& path);
  bool Replaces(const std::string& path, std::uint32_t from);
  bool FollowAttributes(const std::string& path);
  void FollowName(std::int32_t action, std::uint32_t known, const std::string& path);
  bool StatForBatch(std::int32_t action, const std::string& path, TEntryFacts& facts);
  bool FollowRename(const std::string& from, const std::string& to);
  std::uint32_t Ensure(const std::string& path, TEntryFacts* facts);
  void WalkInto(std::uint32_t folder, const std::string& path);
  bool Repeats(std::int32_t action, const std::string& path) const;
  // `bornLater`: what in `after` was born after `before`'s entries without facts were listed;
  // `mountPlaces`: folders mounted on or unmounted from.
  struct TBornLater;
  void Compare(const TTreeSnapshot& before, const TTreeSnapshot& after, const TEmit& emit,
               const TBornLater* bornLater = nullptr,
               const std::unordered_set<std::string>* mountPlaces = nullptr);
  void NoteFactsPending();

  std::u16string root_;
  bool subtree_;
  std::uint32_t filter_;
  std::unique_ptr<TTreeReader> reader_;
  std::unique_ptr<TTreeSnapshot> snapshot_;
  std::unique_ptr<TTreeSnapshot> baseline_;
  TLeaveOutRule leave_out_;
  bool valid_ = false;
  // Folders whose entries wait for their facts, the next one last; for the snapshot of this
  // generation (a compaction renumbers entries).
  std::vector<std::uint32_t> facts_folders_;
  std::uint32_t facts_generation_ = 0;
  bool rescan_needed_ = false;
  bool overlap_ = false;
  // What the last comparison found, as action code and path.
  std::unordered_set<std::string> found_;
  // Folders mounted on or unmounted from, for the next comparison.
  std::unordered_set<std::string> mount_places_;
  std::string pending_old_;  // a RenamedOld waiting for its RenamedNew
  bool has_pending_old_ = false;
  std::vector<TFollowed> followed_;  // delivered, not followed yet
  // While followed at once: from which change on the records can still be changed, and the
  // files replaced unreported (the change before which each one's removal goes, its path).
  std::size_t decide_from_ = SIZE_MAX;
  std::vector<std::pair<std::size_t, std::string>> replaced_;
  bool names_only_ = false;  // followed by name only: a comparison is owed
  // Facts of files already looked at for a Modified of the batch being followed: a writer that
  // flushes in a loop gives hundreds of them a batch, and one look after the batch was read
  // sees the result of them all. Emptied by any other kind of change.
  std::unordered_map<std::string, TEntryFacts> modified_facts_;
};

}  // namespace fw
