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
// A folder created in the tree gets its watch and is then listed, and what it already holds is
// reported as Added, so nothing created in it before its watch existed is missed; what the
// kernel reports as well for the same names is not reported twice. Kernel-queue overflow is one
// error with code 1022. Names are bytes; they travel as UTF-16, with bytes that are not UTF-8
// kept as lone surrogates.
//
// The watcher reaches the kernel only through TInotifyKernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "watch/inotify_kernel.h"
#include "watch/notify_buffer.h"

struct inotify_event;

namespace fw {

class TInotifyWatcher {
 public:
  // Where the watcher's output goes. Runs on the watcher's thread.
  class Sink {
   public:
    virtual ~Sink() = default;
    // A batch of change entries, in order; the buffer is reused after the call.
    virtual void DeliverEntries(const void* buffer, std::size_t bytes) = 0;
    virtual void ReportError(const std::u16string& text, std::int32_t code) = 0;
    // Polled during long folder scans, so that an abort is seen promptly.
    virtual bool AbortRequested() = 0;
  };

  // Watches the root folder. Throws EOSError (errno and its text) when it cannot. `filter` is
  // the FILE_NOTIFY_CHANGE_* mask; entries are written into `buffer` (capacity bytes) and handed
  // to the sink when it is full or when everything waiting has been read. Without a kernel the
  // real one is used.
  TInotifyWatcher(std::string rootPath, bool subtree, std::uint32_t filter, void* buffer,
                  std::size_t capacity, Sink& sink, std::unique_ptr<TInotifyKernel> kernel = {});
  ~TInotifyWatcher();
  TInotifyWatcher(const TInotifyWatcher&) = delete;
  TInotifyWatcher& operator=(const TInotifyWatcher&) = delete;

  // Readable when events wait.
  int Fd() const { return kernel_->EventFd(); }

  // Watches every folder below the root (nothing is reported for what exists); reports the
  // folders that could not be watched.
  void WatchTree();

  // Reads and handles every event waiting, then delivers what was produced. Returns false when
  // reading failed (errno is set).
  bool ReadEvents();

  // How long the caller may wait for more events before it calls Expire; -1 for as long as it
  // likes. A move out of a folder whose move in has not been seen yet waits kMoveGraceMs.
  int ExpiryMs() const { return pending_.active ? kMoveGraceMs : -1; }
  static constexpr int kMoveGraceMs = 10;
  // Nothing came in time: what was waiting for more events is decided now (a pending move is
  // reported as moved out) and delivered.
  void Expire();

  // The watched folder itself was deleted, moved or unmounted (reported once).
  bool RootGone() const { return root_gone_; }

  // Number of folders watched; for tests and diagnostics.
  std::size_t WatchCount() const { return nodes_.size(); }

 private:
  struct Node {
    int wd = -1;
    Node* parent = nullptr;
    std::string name;        // bytes; empty for the root
    std::string relBytes;    // path relative to the root, "/" between names
    std::u16string relText;  // the same in UTF-16
    std::unordered_map<std::string, Node*> children;
    // Names that a scan of this new folder reported; the kernel's own report of one of them,
    // if it comes, is not reported again. Emptied once everything waiting has been read.
    std::unique_ptr<std::unordered_set<std::string>> scanned;
  };

  struct PendingMove {
    bool active = false;
    int wd = -1;
    std::uint32_t cookie = 0;
    bool isDir = false;
    std::string name;
  };

  // One event, in steps: what it pairs with, which watch it is for, and what happened there.
  void HandleEvent(const inotify_event& ev);
  bool PairWithPendingMove(const inotify_event& ev, const std::string& name, bool isDir);
  void WatchEnded(Node& node);
  void Created(Node& dir, const std::string& name, bool isDir, bool alreadyReported);
  void MovedIn(Node& dir, const std::string& name, bool isDir, bool alreadyReported);
  void Deleted(Node& dir, const std::string& name, bool isDir);

  void ResolvePending();
  void HandleOverflow();
  void HandleRootGone(const char16_t* what);
  void MovedOut(Node& parent, const std::string& name, bool isDir);
  void MovedWithin(Node& from, const std::string& oldName, Node& to, const std::string& newName,
                   bool isDir);

  // Adds watches for `name` in `parent` and everything below it. With report, the entries
  // found are reported as Added (a folder created while watched).
  void WatchNewFolder(Node& parent, const std::string& name, bool report);
  // Watches the folder open as `fd`, the entry `name` of `parent`; nullptr when it is watched
  // already or cannot be (counted for the report of failures).
  Node* AddWatch(Node* parent, const std::string& name, int fd);
  // Lists `node` (open as `fd`, which this closes) and every folder below it, watching each
  // subfolder before it is listed. With report, the entries found are reported as Added.
  void ScanFrom(Node* node, int fd, bool report);
  int OpenChild(int parentFd, const Node& parent, const std::string& name);
  int OpenNode(const Node& node);
  // A folder that cannot be watched, counted for the report of failures by cause (errno).
  void NoteFailure(int code, const std::string& path);
  void Resync();
  void RemoveSubtree(Node* node);
  void Unlink(Node* node);
  void Relink(Node* node, Node* newParent, const std::string& newName);
  static void RecomputePaths(Node* node);
  std::string AbsolutePath(const Node& node) const;
  std::string ChildPath(const Node& parent, const std::string& name) const;

  bool ReportsName(bool isDir) const;
  void Emit(std::int32_t action, const Node& dir, const std::string& name);
  void EmitEntry(std::int32_t action, std::u16string_view name);
  void Flush();
  void ForgetScans();
  void ReportWatchFailures();

  std::string root_prefix_;  // the root path with one trailing "/"
  bool subtree_;
  std::uint32_t filter_;
  std::uint32_t dir_mask_;
  std::unique_ptr<TInotifyKernel> kernel_;
  Sink& sink_;
  unsigned char* buffer_;
  std::size_t capacity_;
  TNotifyEntryWriter writer_;
  std::u16string scratch_;
  std::unique_ptr<unsigned char[]> read_buffer_;

  Node* root_ = nullptr;
  std::unordered_map<int, std::unique_ptr<Node>> nodes_;
  std::unordered_set<Node*> scanned_nodes_;
  PendingMove pending_;
  bool root_gone_ = false;

  // Folders that could not be watched since the last report, by cause.
  struct WatchFailures {
    std::size_t count = 0;
    std::string first;  // the first one's path
  };
  std::map<int, WatchFailures> failures_;
};

}  // namespace fw
