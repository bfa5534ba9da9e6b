// Helpers of the Linux implementations (not a facility of its own).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace fw::posix {

// Writes all bytes, retrying after interruptions; false on an error (errno tells which).
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace fw::posix
