// The Linux side of the directory watch: inotify on a folder, or on every folder of a tree,
// turned into the change entries a Windows user would see for the same operations.
//
//   create                          Added
//   delete                          Removed
//   rename inside one folder        RenamedOld, then RenamedNew
//   move between folders of a tree  Removed, then Added
//   moved in / moved out            Added / Removed
//   content written                 Modified (size, last-write options)
//   attributes, owner, times        Modified (the other options)
//
// The kernel reports events in order, but the tree has moved on by the time they are read: a
// folder's name in an event may already belong to another folder, or to none. So the watcher
// keeps its own picture of the tree, updated by the events in order, and reaches the folders
// themselves only through that picture:
//
// - A new folder (created, or moved in) is watched once the events read so far have been
//   applied, under the name they give it; it is then listed, and what it holds that was not
//   reported yet is reported as Added (not for a folder moved in from outside the tree, as on
//   Windows). The kernel's events of its names, read after the listing, may be older or newer
//   than it: a name listed is not reported to appear again, one neither listed nor reported is
//   not reported to go or change, and a name that appears waits until what follows tells
//   whether the listing saw it already (created, then renamed or deleted, before it). A new
//   folder that cannot be found under its name waits until the events say where it went; one
//   that is gone before it could be listed is reported as an error.
// - Every folder is watched and listed through an open descriptor, so the folder listed is the
//   folder watched; its identity (device, inode) is kept. Whenever the kernel has nothing more
//   queued, folders that were watched or moved since are looked up under the names the events
//   gave them; where another folder is found there, the picture is wrong, and the folder that
//   holds it is listed again and put right (the contents of a folder found unwatched are
//   reported as Added).
// - A move's two halves are paired by cookie for as long as the same read round or the next one
//   can bring the second half; the first half alone, once the kernel has had nothing more for
//   it, was a move out of the tree. Changes after a first half wait for it, so the order stays
//   the kernel's. Swapped folders (an exchange: two pairs with crossed cookies) keep both paths.
// - Kernel-queue overflow is one error with code 1022; the tree is then listed again and
//   folders that are new or were replaced (the same name, another identity) are watched.
// - A file system mounted or unmounted on a folder inside the tree gives no event; the mount
//   table says so. Such a folder is watched afresh and the worker is told (ReportMountChanges),
//   whose comparison finds what it showed and shows now (inotify_watcher_mounts.cpp).
//
// Names are bytes; they travel as UTF-16, with bytes that are not UTF-8 kept as lone
// surrogates. The watcher reaches the kernel only through TInotifyKernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "watch/change_batch.h"
#include "watch/change_source.h"
#include "watch/folder_picture.h"
#include "watch/inotify_kernel.h"
#include "watch/mount_watch.h"
#include "watch/move_pairing.h"
#include "watch/ordered_output.h"

struct inotify_event;

namespace fw {

class TInotifyWatcher final : public TChangeSource {
 public:
  using Sink = TChangeSink;

  // Watches the root folder. Throws EOSError (errno and its text) when it cannot. `filter` is
  // the FILE_NOTIFY_CHANGE_* mask; changes are collected into batches of at most `capacity`
  // bytes of system change entries and handed to the sink when a batch is full or when
  // everything waiting has been read. Without a kernel the real one is used.
  TInotifyWatcher(std::string rootPath, bool subtree, std::uint32_t filter, std::size_t capacity,
                  Sink& sink, std::unique_ptr<TInotifyKernel> kernel = {});
  ~TInotifyWatcher() override;
  TInotifyWatcher(const TInotifyWatcher&) = delete;
  TInotifyWatcher& operator=(const TInotifyWatcher&) = delete;

  // The source's side, for the worker's loop: the first Arm watches the tree; a read takes
  // everything queued without waiting; a read right after a walk ends its overlap.
  std::intptr_t WaitHandle() const override { return mounts_ ? mounts_->WaitFd() : Fd(); }
  bool Arm() override;
  bool Read() override { return ReadEvents(); }
  int ExpiryMs() const override;
  void Expire() override;
  bool Gone() const override { return root_gone_; }
  int OverlapReads() const override { return 1; }
  bool ReadsAtOnce() const override { return true; }
  int BurstPauseUs() const override { return kBurstPauseUs; }
  // The first scan records every entry it lists, with its kind and identity, for the snapshot:
  // the tree is listed once. Not kept when a folder could not be listed or watched.
  void KeepFirstWalk() override { keep_walk_ = true; }
  std::unique_ptr<TTreeSnapshot> TakeFirstWalk() override { return std::move(walk_); }
  // The owner's folders to leave out are never watched or listed: found in a listing, made,
  // moved in or renamed to such a name, a folder is reported itself and nothing below it.
  bool LeaveOut(const TLeaveOutRule& rule) override {
    leave_out_ = rule;
    return true;
  }
  // auto: once the first scan has watched more than `folders` folders, or met the watch limit,
  // `make` is asked for the source that watches the tree instead (`atLimit`: the limit was met);
  // the scan stops there, this source says nothing of the tree and hands the other one over.
  // Asked once: when `make` gives null, the scan goes on as without this.
  using TSuccessorMaker = std::function<std::unique_ptr<TChangeSource>(bool atLimit)>;
  void HandOverAbove(std::size_t folders, TSuccessorMaker make) {
    hand_over_above_ = folders;
    make_successor_ = std::move(make);
  }
  std::unique_ptr<TChangeSource> HandOver() override { return std::move(successor_); }
  // During a burst (a read less than 1 ms after the previous one), changes gather this long
  // before the next read, so that one wake-up of the worker and of the owner carries many.
  static constexpr int kBurstPauseUs = 250;

  // Readable when events wait.
  int Fd() const { return kernel_->EventFd(); }

  // Watches every folder below the root (nothing is reported for what exists); reports the
  // folders that could not be watched, then progress: complete.
  void WatchTree();

  // Reads and handles every event waiting, then delivers what was produced. Returns false when
  // reading failed (errno is set).
  bool ReadEvents();

  // ExpiryMs: the loop waits for more events at most this long while a move's first half, a
  // new folder not found yet or a folder found under another name waits for events that
  // explain it. Expire: nothing came in time; what was waiting is decided now (a first half was
  // a move out; a new folder not found is an error; a folder found under another name is put
  // right) and delivered.
  static constexpr int kMoveGraceMs = 10;

  // The watched folder itself was deleted, moved or unmounted (reported once).
  bool RootGone() const { return root_gone_; }

  // Number of folders watched; for tests and diagnostics.
  std::size_t WatchCount() const { return picture_.Count(); }

 private:
  // The picture of the tree (folder_picture.h).
  using Node = TFolderNode;
  using Displaced = TFolderPicture::Displaced;
  using Unverified = TFolderPicture::Unverified;

  // A change held back behind a placeholder, or a placeholder (ordered_output.h). A move's
  // first half holds the place of its changes (key: its cookie), a new folder the place of what
  // its listing finds (a key of the output's, above 32 bits). A change inside a folder that is
  // being moved is held by the folder's wd and gets its path when it goes out, as the move
  // decides it; it is dropped when the folder left the tree.
  using HeldEntry = THeldChange;

  // A new folder to watch once the events read so far are applied: `name` in the folder with
  // watch `parentWd`. Moves of that name carry it along.
  struct NewFolder {
    int parentWd = -1;
    std::string name;
    bool report = false;  // list what it holds as Added (created in the tree)
    std::uint64_t round = 0;
    bool notFound = false;  // the last try did not find it
    std::uint64_t key = 0;  // its placeholder in the output (0: none)
  };

  // Events (inotify_watcher.cpp).
  void HandleChunk(std::size_t bytes);
  void HandleEvent(const inotify_event& ev);
  bool PairWithPendingMove(const inotify_event& ev, const std::string& name);
  void WatchEnded(Node& node);
  void Created(Node& dir, const std::string& name, bool isDir);
  void MovedIn(Node& dir, const std::string& name, bool isDir);
  void Deleted(Node& dir, const std::string& name, bool isDir);
  void ResolvePendingMoves(std::uint64_t beforeRound);
  void MovedOut(const TPendingMove& half);
  void MovedWithin(const TPendingMove& half, Node& to, const std::string& newName);
  std::pair<bool, bool> ReportsOfMove(const TPendingMove& half, Node& from, Node& to,
                                      const std::string& newName);
  void MoveFolder(Node& from, const std::string& oldName, Node& to, const std::string& newName);
  void HandleOverflow();
  void HandleRootGone(const char16_t* what);
  bool SettleQuietTree();

  // Names of a new folder whose listing the events may be older than (inotify_watcher.cpp):
  // true when the change is reported now.
  bool Appeared(Node& dir, const std::string& name, bool isDir, bool mayWait = true);
  bool Disappeared(Node& dir, const std::string& name);
  void NoteMoveFrom(std::uint32_t cookie, Node& dir, const std::string& name);
  bool Changed(Node& dir, const std::string& name, bool isDir, std::uint8_t flags);
  void Modified(Node& dir, const std::string& name, bool isDir, std::uint32_t mask);
  bool OldHalfReported(std::uint32_t cookie);
  bool RenamedInListing(Node& dir, TListedName was, const std::string& newName, bool isDir);
  void DecideWaiting(TListedName& listed, bool report);
  void EndScan(Node& node);

  // Output, in the kernel's order (output_).
  std::u16string PathText(const Node& dir, const std::string& name) const;
  bool ReportsName(bool isDir) const;
  void Emit(std::int32_t action, bool isDir, const Node& dir, const std::string& name,
            std::uint8_t flags = 0);
  bool InsideFolderBeingMoved(const Node& dir) const;
  bool ResolveInside(int wd, std::string_view bytes, std::u16string& path) const;
  void Flush() { output_.Flush(); }

  // Folders (inotify_watcher_folders.cpp).
  void WatchNewFolder(Node& parent, const std::string& name, bool report);
  void WatchNewFolders();
  enum class TTry { Done, NotFound };
  TTry TryWatchNewFolder(Node& parent, const std::string& name, bool report, std::uint64_t key = 0);
  void ForgetNewFolders(int parentWd, const std::string* name, bool gone);
  void MoveCarriedPlaceholders();
  void CarryNewFolder(Node& from, const std::string& oldName, Node& to, const std::string& newName);
  Node* AddWatch(Node* parent, const std::string& name, int fd);
  void ScanFrom(Node* node, int fd, bool report);
  // Whether the owner's rule leaves `name` in `parent` out (counted during the first scan).
  bool LeftOut(const Node& parent, const std::string& name);
  Node* WatchChild(Node* parent, int parentFd, const std::string& name, int& fd);
  void RecordForWalk(const TFolderEntry& entry, bool isDir, std::uint64_t device);
  std::vector<std::string> ListNewFolder(Node& node, int fd, bool report);
  bool IsFolderEntry(int folderFd, const TFolderEntry& entry);
  bool KeepScanning();
  // During the first scan: true once the tree is handed over to another source.
  bool HandingOver();
  // Between two steps of a scan (the `steps`th): false once it stops (an abort, a hand-over).
  bool ScanGoesOn(std::size_t steps);
  int OpenChild(int parentFd, const Node& parent, const std::string& name);
  int OpenNode(const Node& node);
  bool VerifyFolders(bool expired);
  void PutSuspectsRight();
  void Reconcile(Node& start, bool report, bool recurse);
  void ReconcileFolder(Node& folder, int fd, bool report, std::vector<Node*>* below);
  void Resync();
  void RemoveSubtree(Node* node);
  void ForgetScans();
  void NoteFailure(int code, const std::string& path);
  void NoteGone(const std::string& path);
  void ReportWatchFailures();
  // Mounts (inotify_watcher_mounts.cpp): true when the mount table changed and the folders
  // involved were watched afresh.
  bool FollowMounts();
  void WatchMountedFolder(const std::string& rel);
  struct WatchFailures;
  std::u16string FailureText(int code, const WatchFailures& f);
  static std::u16string GoneText(const WatchFailures& f);
  void ReportProgressNow(bool complete);
  // Once the tree is watched: the number of folders watched now, again whenever it changed.
  void ReportFolderCount();
  // The folders below the root, counted only when the first scan met the inotify limit: the
  // limit's text says how many the tree has. Nothing is counted before watching, so a start
  // costs no more than the watches it makes.
  std::int64_t CountSubfolders();
  std::u16string LimitText(std::int64_t notWatched, std::int64_t treeFolders, bool atLimit);

  TFolderPicture picture_;
  bool subtree_;
  std::uint32_t filter_;
  std::uint32_t dir_mask_;
  std::unique_ptr<TInotifyKernel> kernel_;
  Sink& sink_;
  TOrderedOutput output_;
  std::u16string scratch_;
  std::unique_ptr<unsigned char[]> read_buffer_;

  std::unordered_set<Node*> scanned_nodes_;
  // The reports of a name that appeared in a listed folder, each with its placeholder's key,
  // by the key of the first.
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, HeldEntry>>>
      waiting_reports_;
  // What the output said of the names that first halves moved out of listed folders, by cookie.
  std::unordered_map<std::uint32_t, TListedName> moved_names_;
  bool root_gone_ = false;
  bool armed_ = false;  // the tree was watched (Arm)
  bool resync_needed_ = false;

  // First halves of moves waiting for their second, and the read rounds.
  TMovePairing moves_;
  std::vector<std::uint64_t> carried_keys_;  // new folders a move just carried along
  std::vector<NewFolder> new_folders_;

  // Folders that could not be watched since the last report, by cause.
  struct WatchFailures {
    std::size_t count = 0;
    std::string first;  // the first one's path
  };
  std::map<int, WatchFailures> failures_;
  WatchFailures gone_;          // new folders gone before they could be listed
  bool watching_tree_ = false;  // WatchTree is scanning: progress is reported
  // The tree as the first scan lists it, for the snapshot (KeepFirstWalk), and the folder being
  // listed into it (kNone: none).
  bool keep_walk_ = false;
  std::unique_ptr<TTreeSnapshot> walk_;
  std::uint32_t walk_folder_ = TTreeSnapshot::kNone;
  std::int64_t limit_tree_folders_ = -1;  // counted after the first scan met the limit
  TLeaveOutRule leave_out_;
  std::int64_t left_out_ = 0;  // folders the first scan left out
  std::int64_t last_progress_ms_ = 0;
  bool tree_watched_ = false;         // the complete report went out
  std::size_t folders_reported_ = 0;  // the count it, or the last one after it, gave

  // auto's hand-over (HandOverAbove), and the source made for it.
  std::size_t hand_over_above_ = 0;
  TSuccessorMaker make_successor_;
  std::unique_ptr<TChangeSource> successor_;

  // The mount table, with the tree (null when mounts are not followed).
  std::unique_ptr<TMountWatch> mounts_;
  bool mount_table_said_ = false;  // that it cannot be read was reported
};

}  // namespace fw
