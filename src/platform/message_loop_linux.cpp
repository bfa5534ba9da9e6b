#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>

#include "platform/error.h"
#include "platform/message_loop.h"
#include "platform/util_window.h"

namespace fw {
namespace {

// The quit descriptor of the loop that the stop signals end; written from a signal handler.
volatile sig_atomic_t g_signal_quit_fd = -1;
struct sigaction g_old_int, g_old_term;

void OnStopSignal(int) {
  const int saved = errno;
  const std::uint64_t one = 1;
  if (g_signal_quit_fd >= 0) (void)!::write(g_signal_quit_fd, &one, sizeof one);
  errno = saved;
}

}  // namespace

struct TMessageLoop::Native {
  int quit_fd = -1;
  int messages_fd = -1;
};

TMessageLoop::TMessageLoop() : native_(std::make_unique<Native>()) {
  native_->quit_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (native_->quit_fd < 0) throw EOSError::FromLastError();
  native_->messages_fd = UtilMessageWaitHandle();
}

TMessageLoop::~TMessageLoop() {
  ::close(native_->quit_fd);
}

void TMessageLoop::Run(const std::function<void()>& onIdle) {
  // Messages are delivered in rounds of at most this long, and a stop asked for meanwhile is
  // seen before the next round: a long queue does not keep Ctrl+C waiting.
  constexpr int kRoundMs = 20;
  pollfd fds[2] = {{native_->messages_fd, POLLIN, 0}, {native_->quit_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t value;
      (void)!::read(native_->quit_fd, &value, sizeof value);
      return;
    }
    if (fds[0].revents & POLLIN) {
      DispatchUtilMessages(kRoundMs);
      if (onIdle) onIdle();
    }
  }
}

bool TMessageLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fd{native_->messages_fd, POLLIN, 0};
  for (;;) {
    DispatchUtilMessages();
    if (done && done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return done && done();
    // Wake at least every 10 ms: done() may depend on things other than messages.
    ::poll(&fd, 1, static_cast<int>(left < 10 ? left : 10));
  }
}

void TMessageLoop::RunFor(int timeoutMs) {
  RunUntil(nullptr, timeoutMs);
}

void TMessageLoop::Quit() {
  const std::uint64_t one = 1;
  (void)!::write(native_->quit_fd, &one, sizeof one);
}

TStopSignalHandler::TStopSignalHandler(TMessageLoop& loop) {
  g_signal_quit_fd = loop.native_->quit_fd;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks the loop to end; a second one, for a program stuck where the loop
  // cannot see the first (a write that blocks), ends it the default way.
  action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
  ::sigaction(SIGINT, &action, &g_old_int);
  ::sigaction(SIGTERM, &action, &g_old_term);
}

TStopSignalHandler::~TStopSignalHandler() {
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  g_signal_quit_fd = -1;
}

}  // namespace fw
