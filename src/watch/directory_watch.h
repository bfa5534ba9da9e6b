// TDirectoryWatch: the one object through which the program watches a folder. The owner sets
// the folder and filters, assigns its events and calls Start and Stop; the component creates
// and ends the worker thread and the delivery channel and calls the owner's events.
//
// Every method and property write runs on the owner's thread. With stMessages (the default)
// the events run on that thread too, from its message loop; with stThreaded they run on the
// notify thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/util_window.h"
#include "watch/dir_watch_thread.h"
#include "watch/leave_out.h"
#include "watch/notify_record.h"
#include "watch/notify_thread.h"
#include "watch/tree_snapshot.h"
#include "watch/watch_options.h"

namespace fw {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TFileChangeNotifyEvent =
    std::function<void(TObject* Sender, TWatchAction Action, const std::u16string& FileName)>;
using TOnError = std::function<void(TObject* Sender, std::int32_t ErrorCode,
                                    const std::u16string& ErrorMessage)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TWatchProgressEvent = std::function<void(TObject* Sender, const TWatchProgress& Progress)>;

// A change with what the engine knew of it (TChangeFlag bits: found by rescanning, folder or
// file), and who made it where the system says (fanotify; Pid 0 otherwise).
struct TWatchChange {
  TWatchAction Action = waAdded;
  std::uint8_t Flags = 0;
  const std::u16string& FileName;
  TChangeWho Who{};
  bool Inferred() const { return (Flags & cfInferred) != 0; }
};
using TWatchChangeEvent = std::function<void(TObject* Sender, const TWatchChange& Change)>;

class TDirectoryWatch : public TObject {
 public:
  TDirectoryWatch();
  // Stops a running watch first (OnChange runs then).
  ~TDirectoryWatch() override;
  TDirectoryWatch(const TDirectoryWatch&) = delete;
  TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

  // Begins watching; nothing when already running. Throws "Please specify a directory to
  // watch" when Directory is empty, and the worker's or the channel's exception when they
  // cannot be made (the component then stays stopped).
  void Start();
  // Ends watching and returns when the threads have ended (about 3 s at most per thread);
  // nothing when stopped. With stMessages no event of the stopped watch runs afterwards.
  void Stop();
  bool Running() const { return FWatchThread != nullptr; }

  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool value);
  TWatchOptions WatchOptions() const { return FWatchOptions; }
  void SetWatchOptions(TWatchOptions value);
  TWatchActions WatchActions() const { return FWatchActions; }
  void SetWatchActions(TWatchActions value);
  TSignalType SignalType() const { return FSignalType; }
  // Throws "You cannot change signal type while the directory watch is running".
  void SetSignalType(TSignalType value);
  std::int32_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(std::int32_t value) { FBufferSize = value; }  // takes effect at the next start
  const std::u16string& Directory() const { return FDirectory; }
  // Stores the folder the text names (FolderOfTypedText: trimmed, except where Linux has a
  // folder of that very name); the same folder by the system's rule for names (SameFolderText:
  // other letter case on Windows) changes nothing.
  void SetDirectory(const std::u16string& value);

  // The snapshot of the tree (names, kinds, sizes, times, identities), kept while watching so
  // that changes the system lost (error 1022) are found by walking the tree again and
  // delivered, marked as found by rescanning. On by default; takes effect at the next start.
  bool KeepSnapshot() const { return FKeepSnapshot; }
  void SetKeepSnapshot(bool value) { FKeepSnapshot = value; }
  // The system's facility that watches (watch_options.h); takes effect at the next start.
  TSourceKind Source() const { return FSource; }
  void SetSource(TSourceKind value) { FSource = value; }
  // Folders below the watched one whose contents the owner has no use for (leave_out.h): where
  // the system watches folder by folder they are not watched, listed or compared, and the
  // progress counts them as left out. Takes effect at the next start.
  void SetLeaveOut(TLeaveOutRule rule) { FLeaveOut = std::move(rule); }
  const TLeaveOutRule& LeaveOut() const { return FLeaveOut; }
  // The snapshot of an earlier watch of this folder: the next start delivers what changed
  // since, as changes found by rescanning, before the changes it reports itself.
  void SetBaselineSnapshot(std::unique_ptr<TTreeSnapshot> snapshot) {
    FBaseline = std::move(snapshot);
  }
  // After Stop: the snapshot as the tree was when watching ended; null when there is none that
  // describes it (watching ended before the first walk was done, or owing a rescan).
  // Facts still owed from the first walk are looked at then, not at Stop.
  std::unique_ptr<TTreeSnapshot> TakeLastSnapshot();

  TFileChangeNotifyEvent OnNotify;
  // Optional: the changes found by rescanning, on the thread of OnNotify and in order with the
  // others. Unassigned: they go to OnNotify.
  TFileChangeNotifyEvent OnInferredNotify;
  // Optional: every change, typed, with its flags; when assigned, OnNotify and OnInferredNotify
  // are not called. Same thread and order.
  TWatchChangeEvent OnWatchChange;
  TNotifyEvent OnChange;
  TOnError OnError;
  // Optional: how far watching the tree has got, on the thread of OnNotify and in order with
  // the changes. Complete comes once per start when the whole tree is watched and its snapshot
  // walked (on Windows after the first read is armed), after the changes found against an
  // earlier snapshot; on Linux "so far" reports may come before it during a long start.
  TWatchProgressEvent OnProgress;

 protected:
  virtual void FireChange();
  // Filters a reported change by WatchActions and calls OnWatchChange, or OnNotify (or
  // OnInferredNotify for a change found by rescanning).
  virtual void FireNotify(std::int32_t Action, const std::u16string& FileName,
                          std::uint8_t Flags = 0, const TChangeWho& Who = {});

 private:
  void StartWatching();
  void StopWatching();
  void RestartWatching();
  void AssignedWhileMaybeRunning();
  std::uint32_t BuildNotifyFilter() const { return NotifyFilterOf(FWatchOptions); }
  static void HandleWatchMessage(void* self, TMessage& message);
  void FireError(std::int32_t code, const std::u16string& text);
  void FireProgress(const TWatchProgress& progress);

  TWatchOptions FWatchOptions = TWatchOptions::All();
  TWatchActions FWatchActions = TWatchActions::All();
  bool FWatchSubTree = true;
  TNotifyThread* FNotifyThread = nullptr;
  TDirWatchThread* FWatchThread = nullptr;
  TSignalType FSignalType = stMessages;
  std::int32_t FBufferSize = 32;
  TWindowHandle FWndHandle = 0;
  std::u16string FDirectory;
  bool FKeepSnapshot = true;
  TSourceKind FSource = TSourceKind::Auto;
  std::unique_ptr<TTreeSnapshot> FBaseline;
  TLeaveOutRule FLeaveOut;
  std::unique_ptr<TTreeRecovery> FLastRecovery;  // of the last watch, for TakeLastSnapshot
};

}  // namespace fw
