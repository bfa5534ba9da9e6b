// The worker's system part on Windows: the ReadDirectoryChangesW source (one overlapped read
// outstanding on the folder, its batches decoded from the system's change entries) and the wait
// on its event together with the abort event.
#include <windows.h>

#include <memory>

#include "platform/error.h"
#include "platform/event.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/change_source.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {

class TReadDirectoryChangesSource final : public TChangeSource {
 public:
  TReadDirectoryChangesSource(const std::u16string& directory, bool subtree, std::uint32_t filter,
                              std::size_t capacity, TChangeSink& sink)
      : sink_(sink),
        subtree_(subtree),
        filter_(filter),
        capacity_(capacity),
        buffer_(new unsigned char[capacity > 0 ? capacity : 1]) {
    // Every share mode is granted: the watch never stops others from reading, writing,
    // renaming or deleting in the folder, or the folder itself.
    dir_ = ::CreateFileW(reinterpret_cast<const wchar_t*>(directory.c_str()), FILE_LIST_DIRECTORY,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir_ == INVALID_HANDLE_VALUE) {
      const auto code = static_cast<std::int32_t>(::GetLastError());
      throw Exception(OpenFolderErrorText(directory, code, SystemErrorText(code)));
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the event's HANDLE, kept as a number.
    overlapped_.hEvent = reinterpret_cast<HANDLE>(change_event_.NativeHandle());
  }
  ~TReadDirectoryChangesSource() override {
    Cancel();
    ::CloseHandle(dir_);
  }
  TReadDirectoryChangesSource(const TReadDirectoryChangesSource&) = delete;
  TReadDirectoryChangesSource& operator=(const TReadDirectoryChangesSource&) = delete;

  std::intptr_t WaitHandle() const override { return change_event_.NativeHandle(); }

  // One read is outstanding at a time: it refers to `overlapped_` and to the buffer until it
  // completes or is cancelled. The system watches the whole tree from the first read on.
  bool Arm() override {
    if (pending_) return true;
    DWORD ignored = 0;
    if (!::ReadDirectoryChangesW(dir_, buffer_.get(), static_cast<DWORD>(capacity_),
                                 subtree_ ? TRUE : FALSE, filter_, &ignored, &overlapped_,
                                 nullptr)) {
      return false;
    }
    pending_ = true;
    if (!armed_) sink_.ReportProgress(-1, true);
    armed_ = true;
    return true;
  }

  bool Read() override {
    DWORD bytes = 0;
    const bool collected = ::GetOverlappedResult(dir_, &overlapped_, &bytes, FALSE) != FALSE;
    const auto error = collected ? 0 : static_cast<std::int32_t>(::GetLastError());
    if (!collected && error == ERROR_IO_INCOMPLETE) return true;  // woken early: still reading
    pending_ = false;
    switch (ClassifyCompletedRead(collected, bytes, error)) {
      case TReadOutcome::Failed:
        ::SetLastError(static_cast<DWORD>(error));
        return false;
      case TReadOutcome::ChangesLost:
        sink_.ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
        return true;
      case TReadOutcome::Changes:
        break;
    }
    batch_.Clear();
    DecodeNotifyBuffer(buffer_.get(), bytes, batch_);
    sink_.Deliver(batch_);
    return true;
  }

  // The second read after a walk returns what came while the first was being delivered.
  int OverlapReads() const override { return 2; }
  bool ReadsAtOnce() const override { return false; }

  void Cancel() override {
    if (!pending_) return;
    pending_ = false;
    DWORD ignored = 0;
    if (::CancelIoEx(dir_, &overlapped_) || ::GetLastError() != ERROR_NOT_FOUND) {
      ::GetOverlappedResult(dir_, &overlapped_, &ignored, TRUE);
    }
  }

 private:
  TChangeSink& sink_;
  bool subtree_;
  DWORD filter_;
  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  HANDLE dir_ = INVALID_HANDLE_VALUE;
  TEvent change_event_;  // set by the system when the outstanding read completes
  OVERLAPPED overlapped_{};
  TChangeBatch batch_;
  bool pending_ = false;  // a read is outstanding and uses `overlapped_` and the buffer
  bool armed_ = false;    // the first read was issued and "complete" reported
};

}  // namespace

std::unique_ptr<TChangeSource> NewSystemSource(const std::u16string& directory, bool subtree,
                                               std::uint32_t filter, std::size_t capacity,
                                               TChangeSink& sink, TSourceKind kind) {
  if (kind == TSourceKind::Fanotify) {
    sink.ReportError(
        u"fanotify is a Linux facility; this folder is watched with "
        u"ReadDirectoryChangesW",
        kErrorInvalidParameter);
  }
  return std::make_unique<TReadDirectoryChangesSource>(directory, subtree, filter, capacity, sink);
}

TSourceWake WaitForSource(std::intptr_t abortHandle, std::intptr_t sourceHandle, int timeoutMs,
                          int pauseUs) {
  // NOLINTBEGIN(performance-no-int-to-ptr): the events' HANDLEs, kept as numbers.
  auto* const abort = reinterpret_cast<HANDLE>(abortHandle);
  const HANDLE handles[2] = {abort, reinterpret_cast<HANDLE>(sourceHandle)};
  // NOLINTEND(performance-no-int-to-ptr)
  if (pauseUs > 0 &&
      ::WaitForSingleObject(abort, static_cast<DWORD>((pauseUs + 999) / 1000)) != WAIT_TIMEOUT) {
    return TSourceWake::Abort;
  }
  // The abort comes first among the handles: it wins over changes that keep coming.
  const DWORD r = ::WaitForMultipleObjects(
      2, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_OBJECT_0 + 1) return TSourceWake::Ready;
  if (r == WAIT_TIMEOUT) return TSourceWake::Expired;
  return TSourceWake::Abort;  // the abort, or the wait itself failed
}

}  // namespace fw
