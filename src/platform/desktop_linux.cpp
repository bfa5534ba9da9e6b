/*
 * The Linux desktop hooks: no mutex and no path limit, the offscreen Qt platform, and an eventfd
 * written by a signal handler.
 */
#include "platform/desktop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace fw {
namespace {

volatile sig_atomic_t g_quit_fd = -1;

void OnQuitSignal(int) {
  const std::uint64_t one = 1;
  // The handler only calls write, and the eventfd's counter just grows, so repeated signals leave
  // one readable wakeup.
  if (g_quit_fd >= 0) (void)!::write(g_quit_fd, &one, sizeof one);
}

}  // namespace

void CreateProgramMutex(const std::u16string&) {}
std::size_t DroppedPathLimit() {
  return 0;
}

const char* HeadlessQtPlatform() {
  return "offscreen";
}

int QuitRequestHandle() {
  static const int fd = [] {
    const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0) return -1;
    // The descriptor is stored before the handlers are installed, so no signal can find it unset.
    // If eventfd fails, no handler is installed.
    g_quit_fd = made;
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return made;
  }();
  return fd;
}

}  // namespace fw
