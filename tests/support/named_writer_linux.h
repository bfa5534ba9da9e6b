// Linux: a child process of a known name (what the system says made a change).
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace fw::test {

// A child process of a known name that makes one file and then waits, alive, until it is let
// go (so that its name can still be read when its change is).
class NamedWriter {
 public:
  NamedWriter(const char* name, const std::string& file) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      ::prctl(PR_SET_NAME, name);
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      char c;
      while (::read(fds[0], &c, 1) < 0) {
      }
      ::_exit(fd >= 0 ? 0 : 1);
    }
    ::close(fds[0]);
    hold_ = fds[1];
  }
  ~NamedWriter() { End(); }
  NamedWriter(const NamedWriter&) = delete;
  NamedWriter& operator=(const NamedWriter&) = delete;
  pid_t Pid() const { return pid_; }
  // Lets the child end; its exit status.
  int End() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
    int status = -1;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
};

}  // namespace fw::test
