// TDirWatchThread: the worker thread of a directory watch. Its source (change_source.h) watches
// the folder; the worker runs the one loop that waits on the source and the abort, and the
// recovery sequence: ready only once the snapshot is walked, the overlap after a walk, the
// comparison after lost changes. It makes the owner's records of what the source delivers and
// hands them to the delivery channel; failures become error records on the same channel. It
// never calls the owner's code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/util_window.h"
#include "watch/change_source.h"
#include "watch/notify_record.h"
#include "watch/notify_thread.h"
#include "watch/tree_recovery.h"

namespace fw {

// The text of a folder that cannot be opened: "Error trying to create file handle for \"<dir>\".
// Error code: <code> (<words>)", the system's words for the code in brackets when it has any.
std::u16string OpenFolderErrorText(const std::u16string& directory, std::int32_t code,
                                   const std::u16string& words);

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

// What a completed read of the Windows source amounts to. `collected` tells whether
// GetOverlappedResult succeeded, `bytes` is its count and `error` the last error when it failed.
enum class TReadOutcome { Changes, ChangesLost, Failed };
// A completion with 0 bytes means the system kept no entries for the period: changes were lost.
// Wine says the same by failing with 1022 (ERROR_NOTIFY_ENUM_DIR).
TReadOutcome ClassifyCompletedRead(bool collected, std::uint32_t bytes, std::int32_t error);

// The pacer that the worker uses: 50 ms doubling up to 1 s, unless tests set other delays.
TFailurePacer NewWorkerPacer();

class TDirWatchThread final : public TThread, private TChangeSink {
 public:
  // Watches the folder with the system's source and starts the thread at once. BufferSize
  // counts entries of 532 bytes. Throws Exception(OpenFolderErrorText) when the folder cannot
  // be opened; no thread runs then. With a recovery, the worker keeps its snapshot of the tree
  // and delivers what changed while notifications were lost.
  TDirWatchThread(const std::u16string& Directory, TWindowHandle WndHandle, int BufferSize,
                  std::uint32_t TypeFilter, bool aWatchSubTree, TSignalType SignalType,
                  TNotifyThread* NotifyThread, std::unique_ptr<TTreeRecovery> Recovery = nullptr,
                  TSourceKind Source = TSourceKind::Auto, const TLeaveOutRule& LeaveOut = {});
  // The same with a source of the caller's making, given the worker as its sink.
  using TSourceMaker = std::function<std::unique_ptr<TChangeSource>(TChangeSink& sink)>;
  TDirWatchThread(const TSourceMaker& MakeSource, TWindowHandle WndHandle, std::uint32_t TypeFilter,
                  TSignalType SignalType, TNotifyThread* NotifyThread,
                  std::unique_ptr<TTreeRecovery> Recovery = nullptr,
                  const TLeaveOutRule& LeaveOut = {});
  // Only once the thread has ended.
  ~TDirWatchThread() override;

  // Any thread; returns at once. The thread ends shortly after.
  void SignalAbort() {
    FAbortRequested = true;
    FAbortEvent.Set();
  }
  // Once the thread has ended: what it knew of the tree (null without a snapshot), for its
  // snapshot when someone asks for it.
  std::unique_ptr<TTreeRecovery> TakeRecovery() { return std::move(FRecovery); }

  // Pacing of a failure that repeats on every pass (see TFailurePacer); tests shorten it.
  static void SetRetryDelaysForTesting(int firstMs, int maxMs);

 protected:
  void Execute() override;

 private:
  // What the source delivers (TChangeSink).
  void Deliver(const TChangeBatch& changes) override;
  // Allocates an error record and delivers it (message 1161, or the notify thread's error
  // path). A code of 0 takes the last error at this moment.
  void ReportError(const std::u16string& Msg, std::int32_t Code) override;
  // "complete" is held until the first walk is done (ReleaseComplete).
  void ReportProgress(std::int64_t foldersWatched, bool complete,
                      std::int64_t foldersLeftOut) override;
  // The places are compared at the next pass, with no error record.
  void ReportMountChanges(const std::vector<std::u16string>& places) override;
  // Posted as progress, with the count of the last report.
  void ReportNote(const std::u16string& text) override;
  bool AbortRequested() override { return FAbortRequested.load(); }

  // The loop: one pass arms the source, makes the walks owed, waits, then reads or expires.
  void RunLoop();
  // Before ready: the source handed the tree over to another one (TChangeSource::HandOver),
  // which takes its place. True when it did.
  bool TakeHandedOverSource();
  // The wait for the source (none right after a walk whose first overlapping read is made at
  // once), and what follows it.
  TSourceWake WaitForWork();
  void ReadOrExpire(bool expired);
  // Runs one step; a false result or an exception is a failed pass, reported when the pacer
  // says so. Returns whether the step succeeded.
  template <class Step>
  bool Guarded(Step&& step);
  // The walks owed: the first one of the snapshot (then ready is said: what the walk sees goes
  // into the snapshot unreported, so a change made before the walk was over would not be found
  // again should the system lose it), or the comparison after lost changes. Both deliver what
  // they find, marked inferred; the reads that follow may repeat it (the overlap).
  void WalkIfOwed();
  // The snapshot's facts still owed after a first walk made by the source are looked at a few
  // folders at a time, only while the source has nothing to read and nothing waiting to expire.
  // True when it did some.
  bool FillFactsWhileQuiet();
  void BuildSnapshot();
  void RescanIfNeeded();
  void StartOverlap();
  void ReleaseComplete();
  // After the source's Read or Expire: the snapshot follows what was delivered, and a read
  // counts down the overlap.
  void AfterRead(bool read);
  void PostProgress(const TWatchProgress& progress);
  void PostRecords(std::vector<PNotifyRecord>& records);

  TNotifyThread* FNotifyThread;  // not owned
  TSignalType FSignalType;
  TEvent FAbortEvent;
  TWindowHandle FWndHandle;  // not owned
  std::uint32_t FFilter;
  std::unique_ptr<TTreeRecovery> FRecovery;
  std::unique_ptr<TChangeSource> FSource;
  TLeaveOutRule FLeaveOut;
  std::atomic<bool> FAbortRequested{false};

  // The loop's state, on the worker's thread.
  bool FReady = false;                          // the first walk is done and ready was said
  std::optional<TWatchProgress> FHeldComplete;  // the source's "complete", until then
  TWatchProgress FLastProgress;                 // the last one posted
  int FOverlapReads = 0;                        // reads left that may repeat what a walk found
  bool FReadNow = false;                        // the first of them is made without waiting
  bool FEndReported = false;
  TFailurePacer FPacer = NewWorkerPacer();
  std::chrono::steady_clock::time_point FLastRead{};
};

}  // namespace fw
