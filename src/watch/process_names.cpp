#include "watch/process_names.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace fw {
namespace {

// Processes known at once; beyond that the table starts again.
constexpr std::size_t kKnownLimit = 256;

// The kernel's short name of a process (/proc/PID/comm, without its line end); empty when it
// cannot be read (the process has ended).
std::array<char, 16> ReadName(std::int32_t pid) {
  std::array<char, 16> name{};
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return name;
  ssize_t n = 0;
  do {
    n = ::read(fd, name.data(), name.size() - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return {};
  if (name[static_cast<std::size_t>(n) - 1] == '\n') --n;
  name[static_cast<std::size_t>(n)] = 0;
  return name;
}

int OpenPidfd(std::int32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

TProcessNames::~TProcessNames() {
  ForgetAll();
}

void TProcessNames::ForgetAll() {
  for (auto& [pid, known] : known_)
    ::close(known.pidfd);
  known_.clear();
}

TChangeWho TProcessNames::Who(std::int32_t pid) {
  TChangeWho who;
  if (pid <= 0) return who;
  who.Pid = pid;
  if (const auto it = known_.find(pid); it != known_.end()) {
    who.Name = it->second.name;
    return who;
  }
  // Held first, then named: the name read belongs to the process held.
  const int pidfd = OpenPidfd(pid);
  if (pidfd < 0 && errno == ESRCH) return who;  // ended
  who.Name = ReadName(pid);
  if (pidfd < 0) return who;  // a system without pidfds: read each time
  if (known_.size() >= kKnownLimit) ForgetAll();
  known_[pid] = {pidfd, who.Name};
  return who;
}

void TProcessNames::ForgetEnded() {
  if (known_.empty()) return;
  std::vector<pollfd> fds;
  std::vector<std::int32_t> pids;
  fds.reserve(known_.size());
  pids.reserve(known_.size());
  for (const auto& [pid, known] : known_) {
    fds.push_back({known.pidfd, POLLIN, 0});
    pids.push_back(pid);
  }
  int r = 0;
  do {
    r = ::poll(fds.data(), fds.size(), 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return ForgetAll();
  for (std::size_t i = 0; i < fds.size() && r > 0; ++i) {
    if (fds[i].revents == 0) continue;
    --r;
    ::close(fds[i].fd);
    known_.erase(pids[i]);
  }
}

}  // namespace fw
