/*
 * Probes fanotify by opening a notification group that reports folder handles and names, then
 * putting a filesystem-wide create mark on the file system of `folder`; empty when both succeed,
 * otherwise the first refusal.
 */
#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/fanotify_probe.h"

namespace fw::test {

std::string FanotifyUnavailable(const std::string& folder) {
  const int fd = ::fanotify_init(
      FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_FID | FAN_NONBLOCK | FAN_CLOEXEC,
      O_RDONLY);
  if (fd < 0) {
    return errno == EPERM ? "fanotify is not permitted here (CAP_SYS_ADMIN is needed)"
                          : std::string("fanotify_init failed: ") + std::strerror(errno);
  }
  const int r = ::fanotify_mark(fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_CREATE | FAN_ONDIR,
                                AT_FDCWD, folder.c_str());
  // Saved before close, which may change errno.
  const int code = errno;
  ::close(fd);
  if (r != 0) return std::string("a file system mark is refused: ") + std::strerror(code);
  return {};
}

}  // namespace fw::test
