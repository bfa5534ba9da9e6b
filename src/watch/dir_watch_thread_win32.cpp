// The worker on Windows: one overlapped ReadDirectoryChangesW outstanding on the folder,
// waited on together with the abort event.
#include <windows.h>

#include <exception>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_buffer.h"

namespace fw {

struct TDirWatchThread::TPlatform {
  HANDLE FDirHandle = INVALID_HANDLE_VALUE;
  TEvent FChangeEvent;  // set by the system when the outstanding read completes
  class TReadLoop;
};

// One run of the worker, on the worker's stack: so is the OVERLAPPED of the outstanding read.
class TDirWatchThread::TPlatform::TReadLoop {
 public:
  explicit TReadLoop(TDirWatchThread& owner);
  // Reads until the abort (or the end of the thread), one pass per read.
  void Run();
  // The outstanding read refers to `overlapped_` and to the buffer: cancels it and waits until
  // the system has let go of both.
  void CancelPending();

 private:
  // One pass; an exception becomes a failure of the pass. False when the worker is to stop.
  bool GuardedPass();
  // Issues a read, makes the walks owed while it is outstanding, waits for it (or for the
  // abort) and delivers what it brought. False when the worker is to stop.
  bool Pass();
  // The walks owed while a read is outstanding: the first one of the snapshot, or the
  // comparison after lost changes.
  void WalkWhileReading();
  // Collects the completed read and delivers what it holds. False when the worker is to stop.
  bool CollectRead(DWORD& bytes);
  // A pass that failed waits before the next one, on the abort event alone; the failure is
  // reported when the pacer says so. False when the abort came.
  bool RetryAfter(std::int32_t code, const std::u16string& text);

  TDirWatchThread& owner_;
  HANDLE dir_;
  OVERLAPPED overlapped_{};
  TFailurePacer pacer_ = NewWorkerPacer();
  bool pending_ = false;   // a read is outstanding and uses `overlapped_` and the buffer
  bool ready_ = false;     // the progress report "complete" was made
  int overlap_reads_ = 0;  // reads left that may repeat what a walk found
};

TDirWatchThread::TDirWatchThread(const std::u16string& Directory, TWindowHandle WndHandle,
                                 int BufferSize, std::uint32_t TypeFilter, bool aWatchSubTree,
                                 TSignalType SignalType, TNotifyThread* NotifyThread,
                                 std::unique_ptr<TTreeRecovery> Recovery)
    : FWatchSubTree(aWatchSubTree),
      FNotifyThread(NotifyThread),
      FSignalType(SignalType),
      FBufferSize(BufferSize > 0 ? BufferSize * static_cast<std::int32_t>(kNotifyEntrySlot) : 0),
      FWndHandle(WndHandle),
      FDirectory(Directory),
      FFilter(TypeFilter),
      FRecovery(std::move(Recovery)) {
  // Every share mode is granted: the watch never stops others from reading, writing, renaming
  // or deleting in the folder, or the folder itself.
  HANDLE dir =
      ::CreateFileW(reinterpret_cast<const wchar_t*>(Directory.c_str()), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (dir == INVALID_HANDLE_VALUE) {
    const auto code = static_cast<std::int32_t>(::GetLastError());
    throw Exception(OpenFolderErrorText(Directory, code, SystemErrorText(code)));
  }
  platform_ = std::make_unique<TPlatform>();
  platform_->FDirHandle = dir;
  FIOResult.reset(new unsigned char[FBufferSize > 0 ? static_cast<std::size_t>(FBufferSize) : 1]);
  Start();
}

TDirWatchThread::~TDirWatchThread() {
  if (platform_ && platform_->FDirHandle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(platform_->FDirHandle);
  }
}

TDirWatchThread::TPlatform::TReadLoop::TReadLoop(TDirWatchThread& owner)
    : owner_(owner), dir_(owner.platform_->FDirHandle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the event's HANDLE, kept as a number.
  overlapped_.hEvent = reinterpret_cast<HANDLE>(owner.platform_->FChangeEvent.NativeHandle());
}

void TDirWatchThread::TPlatform::TReadLoop::Run() {
  while (!owner_.Terminated()) {
    if (!GuardedPass()) break;
  }
}

bool TDirWatchThread::TPlatform::TReadLoop::GuardedPass() {
  try {
    return Pass();
  } catch (const Exception& e) {
    return RetryAfter(static_cast<std::int32_t>(::GetLastError()), e.Message());
  } catch (const std::exception& e) {
    return RetryAfter(static_cast<std::int32_t>(::GetLastError()), Utf8ToUtf16(e.what()));
  }
}

bool TDirWatchThread::TPlatform::TReadLoop::Pass() {
  DWORD bytes = 0;
  if (!::ReadDirectoryChangesW(dir_, owner_.FIOResult.get(), static_cast<DWORD>(owner_.FBufferSize),
                               owner_.FWatchSubTree ? TRUE : FALSE, owner_.FFilter, &bytes,
                               &overlapped_, nullptr)) {
    const auto code = static_cast<std::int32_t>(::GetLastError());
    return RetryAfter(code, SystemErrorText(code));
  }
  pending_ = true;
  WalkWhileReading();
  // While changes keep coming the change event is set at every wait: the abort must win.
  const TPlatform& platform = *owner_.platform_;
  if (WaitForWorkOrAbort(platform.FChangeEvent, owner_.FAbortEvent) == TWakeReason::Abort) {
    return false;
  }
  pending_ = false;
  return CollectRead(bytes);
}

void TDirWatchThread::TPlatform::TReadLoop::WalkWhileReading() {
  // The snapshot is walked, and after lost changes walked again, while a read is
  // outstanding, so that what changes meanwhile is reported by the system; repeats of what
  // the walk found are dropped in the two reads that follow (what came while the first was
  // being delivered is returned by the second).
  if (!ready_) {
    // The system watches the whole tree from the first read on; ready is said once the
    // snapshot is walked too, since what the walk sees goes into the snapshot unreported
    // and a change made meanwhile would not be found again should the system lose it.
    ready_ = true;
    owner_.BuildSnapshot();
    owner_.ReportProgress({-1, true});
    if (owner_.InOverlap()) overlap_reads_ = 2;
  } else if (owner_.FRecovery && owner_.FRecovery->RescanNeeded()) {
    owner_.RescanIfNeeded();
    if (owner_.InOverlap()) overlap_reads_ = 2;
  }
}

bool TDirWatchThread::TPlatform::TReadLoop::CollectRead(DWORD& bytes) {
  const bool collected = ::GetOverlappedResult(dir_, &overlapped_, &bytes, FALSE) != FALSE;
  const auto error = collected ? 0 : static_cast<std::int32_t>(::GetLastError());
  const TReadOutcome outcome = ClassifyCompletedRead(collected, bytes, error);
  if (outcome == TReadOutcome::Failed) return RetryAfter(error, SystemErrorText(error));
  pacer_.Succeeded();
  if (outcome == TReadOutcome::ChangesLost) {
    owner_.ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
    return true;
  }
  owner_.DeliverEntries(owner_.FIOResult.get(), bytes);
  owner_.SettleFollowed();
  if (overlap_reads_ > 0 && --overlap_reads_ == 0) owner_.EndOverlap();
  return true;
}

bool TDirWatchThread::TPlatform::TReadLoop::RetryAfter(std::int32_t code,
                                                       const std::u16string& text) {
  if (pacer_.Failed(code, text)) owner_.ReportError(text, code);
  return WaitForAnyEvent({&owner_.FAbortEvent}, pacer_.DelayMs()) == kWaitTimeout;
}

void TDirWatchThread::TPlatform::TReadLoop::CancelPending() {
  if (!pending_) return;
  DWORD ignored = 0;
  if (::CancelIoEx(dir_, &overlapped_) || ::GetLastError() != ERROR_NOT_FOUND) {
    ::GetOverlappedResult(dir_, &overlapped_, &ignored, TRUE);
  }
}

void TDirWatchThread::Execute() {
  TPlatform::TReadLoop loop(*this);
  loop.Run();
  // The outstanding read refers to the loop's OVERLAPPED, on this stack, and to the buffer:
  // cancel it and wait until the system has let go of both before the thread's stack goes away.
  loop.CancelPending();
  Terminate();
}

}  // namespace fw
