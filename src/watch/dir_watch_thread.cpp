// The worker's loop and its delivery of records, error and progress reports, the same for every
// source and system; the system's part (its source and its wait) is in the _linux/_win32 file.
#include <atomic>
#include <exception>
#include <vector>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {
std::atomic<int> g_first_retry_ms{50};
std::atomic<int> g_max_retry_ms{1000};
}  // namespace

std::u16string OpenFolderErrorText(const std::u16string& directory, std::int32_t code,
                                   const std::u16string& words) {
  std::u16string text = u"Error trying to create file handle for \"" + directory +
                        u"\". Error code: " + IntToU16(code);
  if (!words.empty()) text += u" (" + words + u")";
  return text;
}

void TDirWatchThread::SetRetryDelaysForTesting(int firstMs, int maxMs) {
  g_first_retry_ms = firstMs;
  g_max_retry_ms = maxMs;
}

namespace {
std::atomic<std::size_t> g_auto_fanotify_above{kAutoFanotifyAboveFolders};
}  // namespace

std::size_t AutoFanotifyAboveFolders() {
  return g_auto_fanotify_above;
}

void SetAutoFanotifyAboveFoldersForTesting(std::size_t folders) {
  g_auto_fanotify_above = folders == 0 ? kAutoFanotifyAboveFolders : folders;
}

TFailurePacer NewWorkerPacer() {
  return {g_first_retry_ms, g_max_retry_ms};
}

bool TFailurePacer::Failed(std::int32_t code, const std::u16string& text) {
  const bool report = !failing_ || code != last_code_ || text != last_text_;
  failing_ = true;
  last_code_ = code;
  last_text_ = text;
  delay_ms_ = delay_ms_ == 0 ? first_ms_ : (delay_ms_ * 2 > max_ms_ ? max_ms_ : delay_ms_ * 2);
  return report;
}

TReadOutcome ClassifyCompletedRead(bool collected, std::uint32_t bytes, std::int32_t error) {
  if (!collected)
    return error == kErrorNotifyEnumDir ? TReadOutcome::ChangesLost : TReadOutcome::Failed;
  return bytes == 0 ? TReadOutcome::ChangesLost : TReadOutcome::Changes;
}

void TFailurePacer::Succeeded() {
  failing_ = false;
  delay_ms_ = 0;
}

TDirWatchThread::TDirWatchThread(const std::u16string& Directory, TWindowHandle WndHandle,
                                 int BufferSize, std::uint32_t TypeFilter, bool aWatchSubTree,
                                 TSignalType SignalType, TNotifyThread* NotifyThread,
                                 std::unique_ptr<TTreeRecovery> Recovery, TSourceKind Source,
                                 const TLeaveOutRule& LeaveOut)
    : TDirWatchThread(
          [&](TChangeSink& sink) {
            const std::size_t capacity =
                BufferSize > 0 ? static_cast<std::size_t>(BufferSize) * kNotifyEntrySlot : 0;
            return NewSystemSource(Directory, aWatchSubTree, TypeFilter, capacity, sink, Source);
          },
          WndHandle, TypeFilter, SignalType, NotifyThread, std::move(Recovery), LeaveOut) {}

TDirWatchThread::TDirWatchThread(const TSourceMaker& MakeSource, TWindowHandle WndHandle,
                                 std::uint32_t TypeFilter, TSignalType SignalType,
                                 TNotifyThread* NotifyThread,
                                 std::unique_ptr<TTreeRecovery> Recovery,
                                 const TLeaveOutRule& LeaveOut)
    : FNotifyThread(NotifyThread),
      FSignalType(SignalType),
      FWndHandle(WndHandle),
      FFilter(TypeFilter),
      FRecovery(std::move(Recovery)),
      FLeaveOut(LeaveOut) {
  FSource = MakeSource(*this);
  // The walks leave out what the source leaves out; a source that reports everything keeps
  // the snapshot whole.
  if (LeaveOut && FSource->LeaveOut(LeaveOut) && FRecovery) FRecovery->SetLeaveOut(LeaveOut);
  if (FRecovery) FSource->KeepFirstWalk();
  Start();
}

TDirWatchThread::~TDirWatchThread() = default;

void TDirWatchThread::Execute() {
  if (FFilter == 0) {
    // The system refuses a read with an empty filter (invalid parameter); so does this worker,
    // once, and then waits for its abort.
    ReportError(SystemErrorText(kErrorInvalidParameter), kErrorInvalidParameter);
    WaitForAnyEvent({&FAbortEvent}, kWaitInfinite);
  } else {
    RunLoop();
  }
  // What the system still holds for the source (an outstanding read) is let go before the
  // thread ends.
  FSource->Cancel();
  Terminate();
}

template <class Step>
bool TDirWatchThread::Guarded(Step&& step) {
  try {
    if (step()) return true;
    const std::int32_t code = GetLastErrorCode();
    const std::u16string text = SystemErrorText(code);
    if (FPacer.Failed(code, text)) ReportError(text, code);
  } catch (const EOSError& e) {
    if (FPacer.Failed(e.ErrorCode(), e.Message())) ReportError(e.Message(), e.ErrorCode());
  } catch (const Exception& e) {
    if (FPacer.Failed(GetLastErrorCode(), e.Message())) ReportError(e.Message(), 0);
  } catch (const std::exception& e) {
    const std::u16string text = Utf8ToUtf16(e.what());
    if (FPacer.Failed(GetLastErrorCode(), text)) ReportError(text, 0);
  }
  return false;
}

namespace {
// A read less than this after the previous one means a burst.
constexpr auto kBurstWindow = std::chrono::microseconds(1000);
// Folders whose facts are looked at between two looks at the source (a millisecond or so).
constexpr std::size_t kFactsFoldersAtOnce = 16;
}  // namespace

void TDirWatchThread::RunLoop() {
  while (!Terminated() && !FAbortRequested) {
    if (FSource->Gone()) {
      // The watched folder is gone: the owner learns that this watch has ended (after the
      // error that said why), and nothing more will come.
      if (!FEndReported) PostProgress({0, false, true});
      FEndReported = true;
      WaitForAnyEvent({&FAbortEvent}, kWaitInfinite);
      return;
    }
    // A failed pass waits before the next one, on the abort alone.
    if (FPacer.DelayMs() > 0 && WaitForAnyEvent({&FAbortEvent}, FPacer.DelayMs()) != kWaitTimeout) {
      return;
    }
    if (!Guarded([&] { return FSource->Arm(); })) continue;
    if (!FReady && TakeHandedOverSource()) continue;
    WalkIfOwed();
    if (FillFactsWhileQuiet()) continue;
    const TSourceWake wake = WaitForWork();
    if (wake == TSourceWake::Abort || FAbortRequested) return;
    ReadOrExpire(wake == TSourceWake::Expired);
  }
}

bool TDirWatchThread::TakeHandedOverSource() {
  std::unique_ptr<TChangeSource> next = FSource->HandOver();
  if (!next) return false;
  // The other source watches already: the one before lets go of its watches as it goes.
  FSource->Cancel();
  FSource = std::move(next);
  FHeldComplete.reset();
  // The folders left out and the first walk, as at the start, for the source that watches now.
  const bool leavesOut = FLeaveOut && FSource->LeaveOut(FLeaveOut);
  if (FRecovery) {
    FRecovery->SetLeaveOut(leavesOut ? FLeaveOut : TLeaveOutRule{});
    FSource->KeepFirstWalk();
  }
  return true;
}

TSourceWake TDirWatchThread::WaitForWork() {
  if (FReadNow) {
    FReadNow = false;
    return TSourceWake::Ready;
  }
  const auto sinceRead = std::chrono::steady_clock::now() - FLastRead;
  const int pauseUs = sinceRead < kBurstWindow ? FSource->BurstPauseUs() : 0;
  return WaitForSource(FAbortEvent.NativeHandle(), FSource->WaitHandle(), FSource->ExpiryMs(),
                       pauseUs);
}

void TDirWatchThread::ReadOrExpire(bool expired) {
  if (expired) {
    FLastRead = {};
    Guarded([&] {
      FSource->Expire();
      return true;
    });
    AfterRead(false);
    return;
  }
  FLastRead = std::chrono::steady_clock::now();
  const bool read = Guarded([&] { return FSource->Read(); });
  if (read) FPacer.Succeeded();
  AfterRead(read);
}

void TDirWatchThread::WalkIfOwed() {
  if (!FReady) {
    FReady = true;
    Guarded([&] {
      BuildSnapshot();
      return true;
    });
    ReleaseComplete();
    StartOverlap();
  } else if (FRecovery && FRecovery->RescanNeeded() && !FAbortRequested) {
    // The source has watched the tree again by now (Linux: the read that met the loss did).
    Guarded([&] {
      RescanIfNeeded();
      return true;
    });
    StartOverlap();
  }
}

bool TDirWatchThread::FillFactsWhileQuiet() {
  if (!FRecovery || !FRecovery->FactsPending() || FReadNow || FSource->ExpiryMs() >= 0) {
    return false;
  }
  // Whatever the source has comes first, read without a second look at its handle: a look
  // may take what it signals (a change of the mount table is signalled once).
  switch (WaitForSource(FAbortEvent.NativeHandle(), FSource->WaitHandle(), 0, 0)) {
    case TSourceWake::Expired:
      break;
    case TSourceWake::Ready:
      FReadNow = true;
      return false;
    case TSourceWake::Abort:
      return false;
  }
  Guarded([&] {
    FRecovery->FillFacts(kFactsFoldersAtOnce);
    return true;
  });
  return true;
}

void TDirWatchThread::StartOverlap() {
  if (!FRecovery || !FRecovery->InOverlap()) return;
  FOverlapReads = FSource->OverlapReads();
  FReadNow = FSource->ReadsAtOnce();
  if (FOverlapReads <= 0) FRecovery->EndOverlap();
}

void TDirWatchThread::AfterRead(bool read) {
  // Everything the system had queued is read: the snapshot follows what was delivered (by
  // name only when changes were lost meanwhile, as the comparison that follows walks anyway).
  if (FRecovery) {
    Guarded([&] {
      FRecovery->Settle();
      return true;
    });
  }
  if (read && FOverlapReads > 0 && --FOverlapReads == 0 && FRecovery) FRecovery->EndOverlap();
}

void TDirWatchThread::ReleaseComplete() {
  if (FHeldComplete) PostProgress(*FHeldComplete);
  FHeldComplete.reset();
}

void TDirWatchThread::ReportProgress(std::int64_t foldersWatched, bool complete,
                                     std::int64_t foldersLeftOut) {
  TWatchProgress progress{foldersWatched, complete};
  progress.FoldersLeftOut = foldersLeftOut;
  if (complete && !FReady) {
    FHeldComplete = progress;
    return;
  }
  PostProgress(progress);
}

void TDirWatchThread::ReportError(const std::u16string& Msg, std::int32_t Code) {
  if (Code == 0) Code = GetLastErrorCode();
  // Reported first, as always; what was lost is looked for once the worker can.
  if (Code == kErrorNotifyEnumDir && FRecovery) FRecovery->NoteLost();
  PNotifyRecord record = NewNotifyRecord(Code, Msg);
  if (FSignalType == stThreaded) {
    FNotifyThread->SignalError(record);
  } else if (!PostUtilMessage(FWndHandle, kMsgWatchError, reinterpret_cast<std::uintptr_t>(record),
                              0)) {
    FreeNotifyRecord(record);  // the window is gone: nobody will release it
  }
}

void TDirWatchThread::ReportNote(const std::u16string& text) {
  TWatchProgress progress = FLastProgress;
  progress.Note = text;
  PostProgress(progress);
}

void TDirWatchThread::ReportMountChanges(const std::vector<std::u16string>& places) {
  if (FRecovery) FRecovery->NoteMountChanges(places);
}

void TDirWatchThread::PostProgress(const TWatchProgress& progress) {
  FLastProgress = progress;
  FLastProgress.Note.clear();
  if (FSignalType == stThreaded) {
    FNotifyThread->SignalProgress(progress);
    return;
  }
  auto* report = new TWatchProgress(progress);
  if (!PostUtilMessage(FWndHandle, kMsgWatchProgress, reinterpret_cast<std::uintptr_t>(report),
                       0)) {
    delete report;
  }
}

void TDirWatchThread::Deliver(const TChangeBatch& changes) {
  thread_local std::vector<PNotifyRecord> records;
  records.clear();
  for (std::size_t i = 0; i < changes.Size(); ++i) {
    const TChange c = changes[i];
    records.push_back(NewNotifyRecord(ActionCode(c.Action), c.Name.data(), c.Name.size(), c.Flags));
    records.back()->Who = c.Who;
  }
  if (FRecovery) FRecovery->Follow(records);
  for (PNotifyRecord r : records)
    r->Flags &= static_cast<std::uint8_t>(~cfAttributes);  // the follow's own
  PostRecords(records);
}

void TDirWatchThread::PostRecords(std::vector<PNotifyRecord>& records) {
  if (FSignalType == stThreaded) {
    for (PNotifyRecord r : records)
      FNotifyThread->SignalNotify(r);
    records.clear();
    return;
  }
  // One post per record, in order; handed over as one batch where the platform can.
  thread_local std::vector<TMessage> batch;
  batch.clear();
  for (PNotifyRecord r : records)
    batch.push_back({kMsgWatchChange, reinterpret_cast<std::uintptr_t>(r), 0, 0});
  records.clear();
  const std::size_t posted = PostUtilMessages(FWndHandle, batch.data(), batch.size());
  for (std::size_t i = posted; i < batch.size(); ++i)
    DiscardWatchMessage(batch[i]);
}

namespace {
// Found changes go out in batches of this many records.
constexpr std::size_t kInferredBatch = 4096;
}  // namespace

void TDirWatchThread::BuildSnapshot() {
  if (!FRecovery) return;
  std::vector<PNotifyRecord> found;
  auto emit = [&](std::int32_t action, bool folder, std::u16string_view name) {
    found.push_back(NewNotifyRecord(action, name.data(), name.size(),
                                    cfInferred | (folder ? cfFolder : cfFile)));
    if (found.size() >= kInferredBatch) PostRecords(found);
  };
  if (!FRecovery->Build(
          emit, [this] { return FAbortRequested.load(); }, FSource->TakeFirstWalk())) {
    FRecovery.reset();  // no snapshot: the worker watches as it did without one
  }
  PostRecords(found);
}

void TDirWatchThread::RescanIfNeeded() {
  if (!FRecovery || !FRecovery->RescanNeeded()) return;
  std::vector<PNotifyRecord> found;
  auto emit = [&](std::int32_t action, bool folder, std::u16string_view name) {
    found.push_back(NewNotifyRecord(action, name.data(), name.size(),
                                    cfInferred | (folder ? cfFolder : cfFile)));
    if (found.size() >= kInferredBatch) PostRecords(found);
  };
  FRecovery->Rescan(emit, [this] { return FAbortRequested.load(); });
  PostRecords(found);
}

}  // namespace fw
