// TDirWatchThread: the worker thread of a directory watch. It opens one folder, waits for the
// system's change reports, decodes each batch into records and hands them to the delivery
// channel; failures become error records on the same channel. It never calls the owner's code.
//
// Windows: an overlapped ReadDirectoryChangesW. Linux: inotify (TInotifyWatcher), written into
// the same change-entry buffer and decoded by the same code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/util_window.h"
#include "watch/notify_record.h"
#include "watch/notify_thread.h"
#include "watch/tree_recovery.h"

namespace fw {

// The text of a folder that cannot be opened: "Error trying to create file handle for \"<dir>\".
// Error code: <code> (<words>)", the system's words for the code in brackets when it has any.
std::u16string OpenFolderErrorText(const std::u16string& directory, std::int32_t code,
                                   const std::u16string& words);

class TDirWatchThread final : public TThread {
 public:
  // Opens the folder and starts the thread at once. BufferSize counts entries of 532 bytes.
  // Throws Exception(OpenFolderErrorText) when the folder cannot be opened; no thread runs
  // then. With a recovery, the worker keeps its snapshot of the tree and delivers what changed
  // while notifications were lost.
  TDirWatchThread(const std::u16string& Directory, TWindowHandle WndHandle, int BufferSize,
                  std::uint32_t TypeFilter, bool aWatchSubTree, TSignalType SignalType,
                  TNotifyThread* NotifyThread, std::unique_ptr<TTreeRecovery> Recovery = nullptr);
  // Only once the thread has ended.
  ~TDirWatchThread() override;

  // Any thread; returns at once. The thread ends shortly after.
  void SignalAbort() {
    FAbortRequested = true;
    FAbortEvent.Set();
  }
  // Once the thread has ended: its snapshot of the tree, when it describes the tree.
  std::unique_ptr<TTreeSnapshot> TakeSnapshot() {
    return FRecovery ? FRecovery->TakeSnapshot() : nullptr;
  }

  // Pacing of a failure that repeats on every pass (see TFailurePacer); tests shorten it.
  static void SetRetryDelaysForTesting(int firstMs, int maxMs);

  struct TPlatform;  // what only one platform's worker needs

 protected:
  void Execute() override;

 private:
  friend struct TPlatform;

  // Allocates an error record and delivers it (message 1161, or the notify thread's error
  // path). A code of 0 takes the last error at this moment.
  void ReportError(const std::u16string& Msg, std::int32_t Code);
  // Delivers a progress report (message 1163, or the notify thread's progress path).
  void ReportProgress(const TWatchProgress& progress);
  // Decodes a batch of change entries and delivers the records in order (the snapshot follows
  // them).
  void DeliverEntries(const void* buffer, std::size_t bytes);
  void PostRecords(std::vector<PNotifyRecord>& records);
  // The first walk of the snapshot, once the tree is watched (with a baseline, what changed
  // since it is delivered), and the comparison owed after lost changes; both deliver what they
  // find, marked inferred. Then everything the system queued meanwhile is read, and the
  // repeats of what was found are dropped until the worker calls EndOverlap.
  void BuildSnapshot();
  void RescanIfNeeded();
  void EndOverlap() {
    if (FRecovery) FRecovery->EndOverlap();
  }
  // Everything the system had queued is read: the snapshot follows what was delivered (by
  // name only when changes were lost meanwhile, as the comparison that follows walks anyway).
  void SettleFollowed() {
    if (FRecovery) FRecovery->Settle();
  }
  bool InOverlap() const { return FRecovery && FRecovery->InOverlap(); }

  bool FWatchSubTree;
  TNotifyThread* FNotifyThread;  // not owned
  TSignalType FSignalType;
  TEvent FAbortEvent;
  std::int32_t FBufferSize;
  TWindowHandle FWndHandle;  // not owned
  std::u16string FDirectory;
  std::unique_ptr<unsigned char[]> FIOResult;
  std::uint32_t FFilter;
  std::unique_ptr<TPlatform> platform_;
  std::unique_ptr<TTreeRecovery> FRecovery;
  std::atomic<bool> FAbortRequested{false};
};

// Decides which failures of a worker pass are reported and how long to wait before the next
// pass: a failure is reported once until it changes or things recover, and the retries wait
// a growing time (from firstMs, doubling, up to maxMs) on the abort event.
class TFailurePacer {
 public:
  TFailurePacer(int firstMs, int maxMs) : first_ms_(firstMs), max_ms_(maxMs) {}
  // A pass failed with this code and text: true when it is to be reported.
  bool Failed(std::int32_t code, const std::u16string& text);
  // How long to wait before the next pass (0 when the last pass succeeded).
  int DelayMs() const { return delay_ms_; }
  void Succeeded();

 private:
  int first_ms_, max_ms_;
  int delay_ms_ = 0;
  bool failing_ = false;
  std::int32_t last_code_ = 0;
  std::u16string last_text_;
};

// What a completed read of the Windows worker amounts to. `collected` tells whether
// GetOverlappedResult succeeded, `bytes` is its count and `error` the last error when it failed.
enum class TReadOutcome { Changes, ChangesLost, Failed };
// A completion with 0 bytes means the system kept no entries for the period: changes were lost.
// Wine says the same by failing with 1022 (ERROR_NOTIFY_ENUM_DIR).
TReadOutcome ClassifyCompletedRead(bool collected, std::uint32_t bytes, std::int32_t error);

// The pacer that workers use: 50 ms doubling up to 1 s, unless tests set other delays.
TFailurePacer NewWorkerPacer();

}  // namespace fw
