// TFanotifySource: the second Linux source. One fanotify mark on the file system that holds the
// root sees every change on it, so nothing is listed or watched folder by folder: the source is
// ready at once, whatever the size of the tree. Events name a folder by its file handle and the
// entry by its name; the source turns a folder's handle into its path and keeps what it learnt:
//
// - a cache of folder handles and their paths, kept in step with the folder renames and deletes
//   the events report (the paths below a folder renamed move with it);
// - a handle not in the cache is looked for among the later events of the same read (a folder
//   deleted or renamed since says where it was), then opened (open_by_handle_at on the root's
//   mount) and its path read back; a folder outside the root is kept as such and its events
//   are dropped.
// - A handle that none of this resolves (the folder is gone and nothing says where it was), and
//   the kernel's queue overflow, are changes lost: error 1022, as with inotify, after which the
//   worker compares the tree with its snapshot.
//
// The changes are the inotify source's: Added, Removed, Modified (attributes only: flagged so),
// a rename inside one folder as RenamedOld then RenamedNew, a move between folders of the tree
// as Removed then Added, a move in or out as Added or Removed. Each change carries the process
// that made it (its id and name, TChangeWho), as the kernel reports it. Needs CAP_SYS_ADMIN (the
// mark is on a whole file system): without it the constructor throws EOSError with EPERM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "watch/change_source.h"
#include "watch/ordered_output.h"
#include "watch/process_names.h"

namespace fw {

class TFanotifySource final : public TChangeSource {
 public:
  // Watches the file system of `rootPath` for the changes of its tree (the root's own entries
  // only without `subtree`). Throws EOSError (errno and its text) when it cannot.
  TFanotifySource(const std::string& rootPath, bool subtree, std::uint32_t filter,
                  std::size_t capacity, TChangeSink& sink);
  ~TFanotifySource() override;
  TFanotifySource(const TFanotifySource&) = delete;
  TFanotifySource& operator=(const TFanotifySource&) = delete;

  std::intptr_t WaitHandle() const override { return group_.fd; }
  // The mark is made by the constructor: the first Arm only says the tree is watched.
  bool Arm() override;
  bool Read() override;
  bool Gone() const override { return root_gone_; }
  int OverlapReads() const override { return 1; }
  bool ReadsAtOnce() const override { return true; }

  // What the kernel granted: renames as one event (FAN_RENAME), the handle of the entry an event
  // names (FAN_REPORT_TARGET_FID), a queue without limit (FAN_UNLIMITED_QUEUE).
  bool PairedRenames() const { return renames_; }
  bool TargetHandles() const { return target_fids_; }
  bool UnlimitedQueue() const { return unlimited_queue_; }
  // Folders whose path is known.
  std::size_t CachedFolders() const { return cache_.size(); }
  // From now on no handle is opened, as if every folder not in the cache were gone: tests reach
  // the path of a handle that cannot be resolved with it.
  void FailHandleOpensForTesting(bool fail = true) { fail_opens_ = fail; }
  // Tests of an overflow: sources made from now on keep the kernel's queue limit (16,384
  // events) even where they may lift it; while reads are paused, a read takes nothing (the
  // queue fills up) and waits a millisecond, so the worker does not spin, and a read under way
  // ends after its round.
  static void KeepQueueLimitForTesting(bool keep);
  static void PauseReadsForTesting(bool pause);
  // Since the last pause: true once a read met it (no read takes anything from then on).
  static bool ReadMetPauseForTesting();

 private:
  // One event as read: handles are keys (type and bytes of the file handle).
  struct Event {
    std::uint64_t mask = 0;
    std::string dir, name;        // the folder and the entry's name (the old ones of a rename)
    std::string newDir, newName;  // a rename's new folder and name
    std::string entry;            // the entry's own handle, when reported
    std::int32_t pid = 0;         // the process that made the change
  };
  // Where a folder is: resolved to an absolute path, or not at all.
  bool Resolve(const std::string& handle, std::size_t at, std::string& path, int depth = 0);
  bool ResolveFromNamingEvent(const std::string& handle, std::size_t at, std::string& path,
                              int depth);
  bool OpenHandle(const std::string& handle, std::string& path);
  void UndoLaterRenames(std::string& path, std::size_t at, int depth);
  // Reads what is queued into events_, at most up to a round's worth; -1 when reading failed.
  long Collect();
  void ParseChunk(const unsigned char* data, std::size_t bytes);
  static void ParseInfo(std::uint8_t type, const unsigned char* record, const unsigned char* end,
                        Event& ev);
  void IndexFrom(std::size_t first);
  void HandleEvent(std::size_t at);
  void HandleRename(std::size_t at, const std::string& oldDir, const std::string& oldName,
                    const std::string& newDir, const std::string& newName);
  void HandleNamed(std::size_t at);
  void EntryChanged(const Event& ev, const std::string& parent, const std::string& name);
  // The entry `name` of folder `parent` (absolute): its path relative to the root in `rel`;
  // false when it is not in the watched tree.
  bool InTree(const std::string& parent, const std::string& name, std::string& rel) const;
  // A change of the event being handled, made by its process (or by `who`, when given).
  void Emit(std::int32_t action, bool isDir, const std::string& rel, std::uint8_t flags = 0,
            const TChangeWho* who = nullptr);
  bool ReportsName(bool isDir) const;
  void EmitRemovalsNotAbove(const std::string& rel);
  void EmitRemovedFolders();
  void FolderRenamed(const std::string& from, const std::string& to);
  void FolderDeleted(const std::string& path);
  void Lost();
  void RootGone(const char16_t* what);

  std::string root_;  // absolute, without a trailing "/" (but "/" itself)
  std::string root_handle_;
  bool subtree_;
  std::uint32_t filter_;
  TChangeSink& sink_;
  TOrderedOutput output_;
  // A descriptor closed with its owner, also when the constructor throws.
  struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
  };
  Fd group_;  // the fanotify group
  Fd mount_;  // the root, for opening handles on its mount
  bool renames_ = false;
  bool target_fids_ = false;
  bool unlimited_queue_ = false;
  bool armed_ = false;
  bool root_gone_ = false;
  bool loss_said_ = false;  // in this read
  bool fail_opens_ = false;

  std::unordered_map<std::string, std::string> cache_;  // folder handle -> absolute path
  std::vector<Event> events_;                           // this round's
  // This round's events that name an entry by its handle, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> named_;
  // This round's folder renames (a FAN_RENAME, or a first half with its second after it).
  std::vector<std::size_t> folder_renames_;
  std::vector<unsigned char> buffer_;
  // Folders removed whose removal waits for the changes inside them, outermost first (relative),
  // with the process that removed them.
  struct RemovedFolder {
    std::string rel;
    TChangeWho who;
  };
  std::vector<RemovedFolder> removed_folders_;
  TProcessNames processes_;
  std::int32_t pid_ = 0;  // of the event being handled
};

}  // namespace fw
