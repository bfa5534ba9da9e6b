// The worker on Linux: inotify through TInotifyWatcher, waited on together with the abort
// event, so that an abort is seen at once whatever the worker is doing.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <exception>
#include <optional>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/dir_watch_thread.h"
#include "watch/inotify_watcher.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {
// A read less than this after the previous one means a burst...
constexpr long kBurstWindowUs = 1000;
// ...and the next read waits this long first.
constexpr long kBurstPauseUs = 250;
}  // namespace

struct TDirWatchThread::TPlatform final : TInotifyWatcher::Sink {
  using Clock = std::chrono::steady_clock;
  enum class TWake { Abort, Events, Expired };

  explicit TPlatform(TDirWatchThread& owner)
      : owner_(owner), abort_fd_(static_cast<int>(owner.FAbortEvent.NativeHandle())) {}

  void DeliverEntries(const void* buffer, std::size_t bytes) override {
    owner_.DeliverEntries(buffer, bytes);
  }
  void ReportError(const std::u16string& text, std::int32_t code) override {
    owner_.ReportError(text, code);
  }
  void ReportProgress(std::int64_t foldersWatched, bool complete) override {
    if (complete && hold_complete_) {
      held_complete_ = foldersWatched;
      return;
    }
    owner_.ReportProgress({foldersWatched, complete});
  }
  // Ready is said once the snapshot is walked too: what the walk sees goes into the snapshot
  // unreported, so a change made before the walk was over would not be found again should the
  // kernel's queue lose it.
  void ReleaseComplete() {
    hold_complete_ = false;
    if (held_complete_) owner_.ReportProgress({*held_complete_, true});
    held_complete_.reset();
  }
  // Looks without resetting the event: the main loop still sees it.
  bool AbortRequested() override {
    pollfd fd{abort_fd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  // Runs one step of the worker; an exception becomes one error report (paced like a failed
  // read), and the worker goes on.
  template <class Body>
  void Pass(Body&& body) {
    try {
      body();
    } catch (const Exception& e) {
      if (pacer.Failed(GetLastErrorCode(), e.Message())) owner_.ReportError(e.Message(), 0);
    } catch (const std::exception& e) {
      const std::u16string text = Utf8ToUtf16(e.what());
      if (pacer.Failed(GetLastErrorCode(), text)) owner_.ReportError(text, 0);
    }
  }

  void ReadPass() {
    const auto now = Clock::now();
    Pass([&] {
      if (watcher->ReadEvents()) {
        pacer.Succeeded();
        return;
      }
      const std::int32_t code = GetLastErrorCode();
      const std::u16string text = SystemErrorText(code);
      if (pacer.Failed(code, text)) owner_.ReportError(text, code);
    });
    last_read_ = now;
  }

  // Once the watched folder is gone, the owner learns that this watch has ended (after the
  // error that says why), so that it can end too.
  void ReportEndOnce() {
    if (!watcher->RootGone() || end_reported_) return;
    end_reported_ = true;
    owner_.ReportProgress({0, false, true});
  }

  void ExpirePass() {
    last_read_ = {};
    Pass([&] { watcher->Expire(); });
  }

  // Which of the three waits comes next, and what ended it.
  TWake NextWake() {
    if (watcher->RootGone() || pacer.DelayMs() > 0) return WaitToRetry();
    if (Clock::now() - last_read_ < std::chrono::microseconds(kBurstWindowUs) &&
        !PauseDuringBurst()) {
      return TWake::Abort;
    }
    return WaitForEvents();
  }

  // Wait 1: during a burst, changes are collected for a moment before they are read, so that
  // one wake-up of this thread and of the owner carries many of them; each wake-up costs far
  // more than the changes it carries. False when the abort came (or the wait failed).
  bool PauseDuringBurst() {
    pollfd fd{abort_fd_, POLLIN, 0};
    const timespec pause{0, kBurstPauseUs * 1000};
    for (;;) {
      const int r = ::ppoll(&fd, 1, &pause, nullptr);
      if (r < 0 && errno == EINTR) continue;
      return r == 0;
    }
  }

  // Wait 2: a failing read waits a while before it tries again, and after the watched folder is
  // gone there is nothing to read any more; only the abort ends this wait early.
  TWake WaitToRetry() {
    pollfd fd{abort_fd_, POLLIN, 0};
    for (;;) {
      const int r = ::poll(&fd, 1, watcher->RootGone() ? -1 : pacer.DelayMs());
      if (r < 0 && errno == EINTR) continue;
      return r == 0 ? TWake::Events : TWake::Abort;
    }
  }

  // Wait 3: until events come or the abort, or until what the watcher holds expires. The
  // abort is looked at first, so it wins over events that keep coming.
  TWake WaitForEvents() {
    pollfd fds[2] = {{abort_fd_, POLLIN, 0}, {watcher->Fd(), POLLIN, 0}};
    for (;;) {
      const int r = ::poll(fds, 2, watcher->ExpiryMs());
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (fds[0].revents & POLLIN)) return TWake::Abort;  // or the wait itself failed
      return r == 0 ? TWake::Expired : TWake::Events;
    }
  }

  TDirWatchThread& owner_;
  const int abort_fd_;
  std::unique_ptr<TInotifyWatcher> watcher;
  TFailurePacer pacer = NewWorkerPacer();
  Clock::time_point last_read_{};
  bool end_reported_ = false;
  bool hold_complete_ = true;
  std::optional<std::int64_t> held_complete_;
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
      FIOResult(new unsigned char[FBufferSize > 0 ? static_cast<std::size_t>(FBufferSize) : 1]),
      FFilter(TypeFilter),
      platform_(std::make_unique<TPlatform>(*this)),
      FRecovery(std::move(Recovery)) {
  try {
    platform_->watcher = std::make_unique<TInotifyWatcher>(
        Utf16ToUtf8(Directory), aWatchSubTree, TypeFilter, FIOResult.get(),
        static_cast<std::size_t>(FBufferSize), *platform_);
  } catch (const EOSError& e) {
    throw Exception(OpenFolderErrorText(Directory, e.ErrorCode(), SystemErrorText(e.ErrorCode())));
  }
  Start();
}

TDirWatchThread::~TDirWatchThread() = default;

void TDirWatchThread::Execute() {
  TPlatform& worker = *platform_;
  if (FFilter == 0) {
    // Windows refuses a read with an empty filter (invalid parameter); so does this worker,
    // once, and then waits for its abort.
    ReportError(SystemErrorText(EINVAL), EINVAL);
    WaitForAnyEvent({&FAbortEvent}, kWaitInfinite);
    Terminate();
    return;
  }
  worker.Pass([&] { worker.watcher->WatchTree(); });
  // The snapshot is walked once every folder is watched, so that what changes after a folder
  // was walked is reported by the kernel; what the kernel queued during the walk is read at
  // once, while repeats of what the walk found are dropped. The same after lost changes: the
  // read that met the overflow has watched the tree again by the time it returns.
  auto walked = [&] {
    worker.ReadPass();
    EndOverlap();
  };
  worker.Pass([&] { BuildSnapshot(); });
  worker.ReleaseComplete();
  if (InOverlap()) walked();
  while (!Terminated()) {
    const TPlatform::TWake wake = worker.NextWake();
    if (wake == TPlatform::TWake::Abort) break;
    if (wake == TPlatform::TWake::Expired) {
      worker.ExpirePass();
    } else {
      worker.ReadPass();
    }
    worker.Pass([&] { SettleFollowed(); });
    while (FRecovery && FRecovery->RescanNeeded() && !FAbortRequested) {
      worker.Pass([&] { RescanIfNeeded(); });
      if (InOverlap()) walked();
    }
    worker.ReportEndOnce();
  }
  Terminate();
}

}  // namespace fw
