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
  FIOResult.reset(new unsigned char[FBufferSize > 0 ? FBufferSize : 1]);
  Start();
}

TDirWatchThread::~TDirWatchThread() {
  if (platform_ && platform_->FDirHandle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(platform_->FDirHandle);
  }
}

void TDirWatchThread::Execute() {
  HANDLE dir = platform_->FDirHandle;
  OVERLAPPED overlapped{};
  overlapped.hEvent = reinterpret_cast<HANDLE>(platform_->FChangeEvent.NativeHandle());
  TFailurePacer pacer = NewWorkerPacer();
  bool pending = false;  // a read is outstanding and uses `overlapped` and the buffer
  bool ready = false;    // the progress report "complete" was made
  int overlapReads = 0;  // reads left that may repeat what a walk found

  // A pass that failed waits before the next one, on the abort event alone.
  auto failed = [&](std::int32_t code, const std::u16string& text) {
    if (pacer.Failed(code, text)) ReportError(text, code);
    return WaitForAnyEvent({&FAbortEvent}, pacer.DelayMs()) == kWaitTimeout;
  };

  while (!Terminated()) {
    try {
      DWORD bytes = 0;
      if (!::ReadDirectoryChangesW(dir, FIOResult.get(), static_cast<DWORD>(FBufferSize),
                                   FWatchSubTree ? TRUE : FALSE, FFilter, &bytes, &overlapped,
                                   nullptr)) {
        const auto code = static_cast<std::int32_t>(::GetLastError());
        if (!failed(code, SystemErrorText(code))) break;
        continue;
      }
      pending = true;
      // The snapshot is walked, and after lost changes walked again, while a read is
      // outstanding, so that what changes meanwhile is reported by the system; repeats of what
      // the walk found are dropped in the two reads that follow (what came while the first was
      // being delivered is returned by the second).
      if (!ready) {
        // The system watches the whole tree from the first read on; ready is said once the
        // snapshot is walked too, since what the walk sees goes into the snapshot unreported
        // and a change made meanwhile would not be found again should the system lose it.
        ready = true;
        BuildSnapshot();
        ReportProgress({-1, true});
        if (InOverlap()) overlapReads = 2;
      } else if (FRecovery && FRecovery->RescanNeeded()) {
        RescanIfNeeded();
        if (InOverlap()) overlapReads = 2;
      }
      // While changes keep coming the change event is set at every wait: the abort must win.
      if (WaitForWorkOrAbort(platform_->FChangeEvent, FAbortEvent) == TWakeReason::Abort) break;
      pending = false;
      const bool collected = ::GetOverlappedResult(dir, &overlapped, &bytes, FALSE) != FALSE;
      const auto error = collected ? 0 : static_cast<std::int32_t>(::GetLastError());
      const TReadOutcome outcome = ClassifyCompletedRead(collected, bytes, error);
      if (outcome == TReadOutcome::Failed) {
        if (!failed(error, SystemErrorText(error))) break;
        continue;
      }
      pacer.Succeeded();
      if (outcome == TReadOutcome::ChangesLost) {
        ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
        continue;
      }
      DeliverEntries(FIOResult.get(), bytes);
      SettleFollowed();
      if (overlapReads > 0 && --overlapReads == 0) EndOverlap();
    } catch (const Exception& e) {
      if (!failed(static_cast<std::int32_t>(::GetLastError()), e.Message())) break;
    } catch (const std::exception& e) {
      if (!failed(static_cast<std::int32_t>(::GetLastError()), Utf8ToUtf16(e.what()))) break;
    }
  }
  // The outstanding read refers to `overlapped` on this stack and to the buffer: cancel it and
  // wait until the system has let go of both before the thread's stack goes away.
  if (pending) {
    DWORD ignored = 0;
    if (::CancelIoEx(dir, &overlapped) || ::GetLastError() != ERROR_NOT_FOUND) {
      ::GetOverlappedResult(dir, &overlapped, &ignored, TRUE);
    }
  }
  Terminate();
}

}  // namespace fw
