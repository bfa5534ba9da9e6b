// The worker on Linux: inotify through TInotifyWatcher, waited on together with the abort
// event, so that an abort is seen at once whatever the worker is doing.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>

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
  explicit TPlatform(TDirWatchThread& owner) : owner_(owner) {}

  void DeliverEntries(const void* buffer, std::size_t bytes) override {
    owner_.DeliverEntries(buffer, bytes);
  }
  void ReportError(const std::u16string& text, std::int32_t code) override {
    owner_.ReportError(text, code);
  }
  // Looks without resetting the event: the main loop still sees it.
  bool AbortRequested() override {
    pollfd fd{static_cast<int>(owner_.FAbortEvent.NativeHandle()), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }

  TDirWatchThread& owner_;
  std::unique_ptr<TInotifyWatcher> watcher;
};

TDirWatchThread::TDirWatchThread(const std::u16string& Directory, TWindowHandle WndHandle,
                                 int BufferSize, std::uint32_t TypeFilter, bool aWatchSubTree,
                                 TSignalType SignalType, TNotifyThread* NotifyThread)
    : FWatchSubTree(aWatchSubTree),
      FNotifyThread(NotifyThread),
      FSignalType(SignalType),
      FBufferSize(BufferSize > 0 ? BufferSize * static_cast<std::int32_t>(kNotifyEntrySlot) : 0),
      FWndHandle(WndHandle),
      FDirectory(Directory),
      FIOResult(new unsigned char[FBufferSize > 0 ? static_cast<std::size_t>(FBufferSize) : 1]),
      FFilter(TypeFilter),
      platform_(std::make_unique<TPlatform>(*this)) {
  try {
    platform_->watcher = std::make_unique<TInotifyWatcher>(
        Utf16ToUtf8(Directory), aWatchSubTree, TypeFilter, FIOResult.get(),
        static_cast<std::size_t>(FBufferSize), *platform_);
  } catch (const EOSError& e) {
    throw Exception(u"Error trying to create file handle for \"" + Directory + u"\". Error code: " +
                    IntToU16(e.ErrorCode()));
  }
  Start();
}

TDirWatchThread::~TDirWatchThread() = default;

void TDirWatchThread::Execute() {
  TInotifyWatcher& watcher = *platform_->watcher;
  const int abortFd = static_cast<int>(FAbortEvent.NativeHandle());
  TFailurePacer pacer = NewWorkerPacer();

  auto pass = [&](auto&& body) {
    try {
      body();
    } catch (const Exception& e) {
      if (pacer.Failed(GetLastErrorCode(), e.Message())) ReportError(e.Message(), 0);
    } catch (const std::exception& e) {
      const std::u16string text = Utf8ToUtf16(e.what());
      if (pacer.Failed(GetLastErrorCode(), text)) ReportError(text, 0);
    }
  };

  auto readPass = [&] {
    pass([&] {
      if (watcher.ReadEvents()) {
        pacer.Succeeded();
        return;
      }
      const std::int32_t code = GetLastErrorCode();
      const std::u16string text = SystemErrorText(code);
      if (pacer.Failed(code, text)) ReportError(text, code);
    });
  };

  if (FFilter == 0) {
    // Windows refuses a read with an empty filter (invalid parameter); so does this worker,
    // once, and then waits for its abort.
    ReportError(SystemErrorText(EINVAL), EINVAL);
    WaitForAnyEvent({&FAbortEvent}, kWaitInfinite);
    Terminate();
    return;
  }
  pass([&] { watcher.WatchTree(); });
  // During a burst, changes are collected for a moment before they are read, so that one
  // wake-up of this thread and of the owner carries many of them; a change that comes alone is
  // read at once. Each wake-up costs far more than the changes it carries.
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastRead{};
  while (!Terminated()) {
    pollfd fds[2] = {{abortFd, POLLIN, 0}, {watcher.Fd(), POLLIN, 0}};
    if (pacer.DelayMs() == 0 && !watcher.RootGone() &&
        Clock::now() - lastRead < std::chrono::microseconds(kBurstWindowUs)) {
      const timespec pause{0, kBurstPauseUs * 1000};
      const int r = ::ppoll(fds, 1, &pause, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r != 0) break;
    }
    if (watcher.RootGone() || pacer.DelayMs() > 0) {
      // Nothing to read any more (wait for the abort), or a failing read waits a while before
      // it tries again, responsive to the abort all the time.
      const int r = ::poll(fds, 1, watcher.RootGone() ? -1 : pacer.DelayMs());
      if (r < 0 && errno == EINTR) continue;
      if (r != 0) break;
      readPass();
      continue;
    }
    const int timeout = watcher.HasPendingMove() ? TInotifyWatcher::kMoveGraceMs : -1;
    const int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & POLLIN)) break;  // aborted, or the wait itself failed
    if (r == 0) {
      lastRead = {};
      pass([&] { watcher.ResolvePendingMove(); });
    } else {
      const auto now = Clock::now();
      readPass();
      lastRead = now;
    }
  }
  Terminate();
}

}  // namespace fw
