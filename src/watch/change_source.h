// TChangeSource: where a watch's changes come from, behind one interface, so that the worker's
// loop (dir_watch_thread.cpp) and the recovery sequence are written once for every system and
// every kind of source: inotify on Linux, ReadDirectoryChangesW on Windows, a scripted source in
// tests.
//
// The loop, in order: Arm (the first call makes the system watch the tree), the walks that are
// owed (the snapshot's first walk, the comparison after lost changes), a wait on the source's
// handle, the abort and the source's expiry, then Read or Expire. A source delivers what it
// finds to its sink, on the worker's thread, and never waits itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "watch/change_batch.h"
#include "watch/leave_out.h"
#include "watch/tree_snapshot.h"
#include "watch/watch_options.h"

namespace fw {

// Where a source's output goes. Runs on the worker's thread.
class TChangeSink {
 public:
  virtual ~TChangeSink() = default;
  // A batch of changes, in order; the batch is reused after the call.
  virtual void Deliver(const TChangeBatch& changes) = 0;
  // A failure, or with code 1022 (kErrorNotifyEnumDir) changes that the system lost.
  virtual void ReportError(const std::u16string& text, std::int32_t code) = 0;
  // How far watching the tree has got: folders watched so far (-1: the system watches the tree
  // as a whole), whether that is all of them, and how many folders the owner's rule left out
  // (LeaveOut).
  virtual void ReportProgress(std::int64_t foldersWatched, bool complete,
                              std::int64_t foldersLeftOut = 0) {
    (void)foldersWatched;
    (void)complete;
    (void)foldersLeftOut;
  }
  // File systems were mounted or unmounted on these folders of the tree (relative names): what
  // they show changed with no change reported. Nothing was lost; the source watches them
  // afresh, and what they showed and show now is looked for by comparing.
  virtual void ReportMountChanges(const std::vector<std::u16string>& places) { (void)places; }
  // What the owner is told once that is neither a change nor a failure: which source watches
  // the tree, and why.
  virtual void ReportNote(const std::u16string& text) { (void)text; }
  // Polled during long folder scans and reads, so that an abort is seen promptly.
  virtual bool AbortRequested() = 0;
};

class TChangeSource {
 public:
  virtual ~TChangeSource() = default;

  // What the loop waits on besides the abort: readable (Linux: a descriptor) or signalled
  // (Windows: an event handle) when Read has something to collect.
  virtual std::intptr_t WaitHandle() const = 0;
  // Makes sure the system reports changes: the first call watches the tree and reports the
  // progress "complete"; on Windows each call issues the next read unless one is outstanding.
  // False when that failed (the last error says why); the loop retries after a pause.
  virtual bool Arm() = 0;
  // The handle said there is something: collects it and delivers it. False when reading
  // failed (the last error says why).
  virtual bool Read() = 0;
  // How long the loop may wait before it calls Expire; -1 for as long as it likes.
  virtual int ExpiryMs() const { return -1; }
  virtual void Expire() {}
  // The watched folder itself is gone (said once through the sink): nothing more will come.
  virtual bool Gone() const { return false; }
  // After a walk, how many reads may still repeat what the walk found, and whether the first
  // may be made at once (a read that returns what the system has queued without waiting).
  virtual int OverlapReads() const = 0;
  virtual bool ReadsAtOnce() const = 0;
  // How long the loop lets changes gather before it reads again when reads follow each other
  // closely (a burst), in microseconds; 0 for never.
  virtual int BurstPauseUs() const { return 0; }
  // Before the source goes: lets go of what the system still holds for it (an outstanding read).
  virtual void Cancel() {}
  // A source that lists every folder to watch the tree (inotify) can record what it lists for
  // the snapshot in the same pass, so the tree is listed once: asked before the first Arm;
  // taken once, after it. Null when the source did not make it or could not list the whole
  // tree (the loop then walks the tree itself).
  virtual void KeepFirstWalk() {}
  virtual std::unique_ptr<TTreeSnapshot> TakeFirstWalk() { return nullptr; }
  // A source that finds, while it first watches the tree, that another source is to watch it
  // instead (on Linux, auto: a tree too large for inotify goes to fanotify) stops there, says
  // nothing of the tree, and hands that source over here: asked after each Arm until ready. The
  // loop then drops this source (what it holds goes back to the system) and arms the other one
  // in its place; the snapshot's first walk is made for the other one. Null: no hand-over.
  virtual std::unique_ptr<TChangeSource> HandOver() { return nullptr; }
  // Folders the owner has no use for: a source that watches folder by folder leaves them
  // unwatched and unlisted and says true (the loop's walks then leave them out too); one that
  // watches the tree as a whole says false and reports everything. Asked before the first Arm.
  virtual bool LeaveOut(const TLeaveOutRule& rule) {
    (void)rule;
    return false;
  }
};

// The system's source for one folder (inotify on Linux, ReadDirectoryChangesW on Windows).
// `capacity`: bytes of system change entries a batch may take; `kind`: the facility asked for
// (one that cannot be had is said through the sink, once, and the other one watches; on Linux,
// auto starts with inotify and hands a tree over to fanotify, where this process may use it,
// once the first scan passes AutoFanotifyAboveFolders() folders or the inotify watch limit).
// Throws Exception with OpenFolderErrorText when the folder cannot be watched.
std::unique_ptr<TChangeSource> NewSystemSource(const std::u16string& directory, bool subtree,
                                               std::uint32_t filter, std::size_t capacity,
                                               TChangeSink& sink,
                                               TSourceKind kind = TSourceKind::Auto);

// Above this many folders, auto watches a tree with fanotify where it may (Linux). Tests lower it;
// 0 puts the default back.
inline constexpr std::size_t kAutoFanotifyAboveFolders = 100000;
std::size_t AutoFanotifyAboveFolders();
void SetAutoFanotifyAboveFoldersForTesting(std::size_t folders);

// The wait of the worker's loop on the system: until the abort (which wins), the source's
// handle, or `timeoutMs` (-1: none). A pause of `pauseUs` on the abort alone comes first.
enum class TSourceWake { Abort, Ready, Expired };
TSourceWake WaitForSource(std::intptr_t abortHandle, std::intptr_t sourceHandle, int timeoutMs,
                          int pauseUs);

}  // namespace fw
