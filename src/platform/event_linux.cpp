/*
 * Events are non-blocking eventfds whose counter is the signalled state. The wait polls up to
 * eight of them and reads, and so clears, the first ready one in list order.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/error.h"
#include "platform/event.h"

namespace fw {

TEvent::TEvent() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) throw EOSError::FromLastError();
  handle_ = fd;
}

TEvent::~TEvent() {
  ::close(static_cast<int>(handle_));
}

void TEvent::Set() {
  const std::uint64_t one = 1;
  // EAGAIN only when the counter is at its maximum, which still leaves the event set.
  while (::write(static_cast<int>(handle_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

int WaitForAnyEvent(std::initializer_list<const TEvent*> events, int timeoutMs) {
  pollfd fds[8];
  const int n = static_cast<int>(events.size());
  // fds is a fixed array of eight, so a longer list fails rather than overflowing it.
  if (n == 0 || n > 8) return kWaitFailed;
  int i = 0;
  for (const TEvent* e : events)
    fds[i++] = {static_cast<int>(e->NativeHandle()), POLLIN, 0};
  for (;;) {
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      return kWaitFailed;
    }
    if (r == 0) return kWaitTimeout;
    for (i = 0; i < n; ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return kWaitFailed;
      if (fds[i].revents & POLLIN) {
        std::uint64_t value;
        // Reading an eventfd returns its whole count and sets it to zero, so several Sets before
        // one wait wake that wait only once.
        if (::read(fds[i].fd, &value, sizeof value) == sizeof value) return i;
        // Another waiter took it first: wait again.
      }
    }
  }
}

}  // namespace fw
