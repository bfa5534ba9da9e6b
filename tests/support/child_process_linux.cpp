/*
 * Linux side of ChildProcess: Start forks, points the child's standard output and error at two
 * pipes and execs the program, and one thread per pipe passes what it reads to Collect. Wait polls
 * waitpid until the exit status is known, then joins the readers, which end when their pipes reach
 * end of file. The destructor kills a program that still runs before joining.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/text.h"
#include "support/child_process.h"

namespace fw::test {

struct ChildProcess::Native {
  pid_t pid = -1;
  int status = -1;
  bool ended = false;
  std::thread outReader, errReader;
};

ChildProcess::ChildProcess() : native_(std::make_unique<Native>()) {}

ChildProcess::~ChildProcess() {
  if (native_->pid > 0 && !native_->ended) {
    ::kill(native_->pid, SIGKILL);
    Wait(5000);
  }
  if (native_->outReader.joinable()) native_->outReader.join();
  if (native_->errReader.joinable()) native_->errReader.join();
}

bool ChildProcess::Start(const std::u16string& program, const std::vector<std::u16string>& args) {
  int out[2], err[2];
  // The pipes are close-on-exec. The program therefore keeps only the copies dup2 places on
  // descriptors 1 and 2, because dup2 does not carry the flag over.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
  std::vector<std::string> bytes{Utf16ToUtf8(program)};
  for (const auto& a : args)
    bytes.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  for (auto& b : bytes)
    argv.push_back(b.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(argv[0], argv.data());
    // Exit code 127 reports a failed execv. execv takes argv[0] as a path and does not search
    // PATH.
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // By this point the parent has closed its write ends, so only the child holds them, and each
  // reader's read returns zero once the program and its heirs have exited.
  if (pid < 0) return false;
  native_->pid = pid;
  auto reader = [this](int fd, bool fromStderr) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      Collect(fromStderr, buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  };
  native_->outReader = std::thread(reader, out[0], false);
  native_->errReader = std::thread(reader, err[0], true);
  return true;
}

void ChildProcess::Interrupt(bool terminate) {
  if (native_->pid > 0) ::kill(native_->pid, terminate ? SIGTERM : SIGINT);
}

bool ChildProcess::Pause(bool paused) {
  return native_->pid > 0 && ::kill(native_->pid, paused ? SIGSTOP : SIGCONT) == 0;
}

void ChildProcess::Kill() {
  if (native_->pid > 0 && !native_->ended) ::kill(native_->pid, SIGKILL);
}

int ChildProcess::Wait(int timeoutMs) {
  if (native_->pid <= 0) return -1;
  if (!native_->ended) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (::waitpid(native_->pid, &status, WNOHANG) == native_->pid) {
        native_->ended = true;
        // A death by signal becomes 128 plus the signal number, as shells report it: SIGKILL gives
        // 137.
        native_->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // A time-out returns -1 without joining the readers. A later Wait resumes polling, and once
      // the program has ended, further calls return the stored status.
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (native_->outReader.joinable()) native_->outReader.join();
    if (native_->errReader.joinable()) native_->errReader.join();
  }
  return native_->status;
}

std::filesystem::path PathFromUtf8(std::string_view bytes) {
  return std::string(bytes);
}

std::u16string TestPath(const std::string& buildPath) {
  return Utf8ToUtf16(buildPath);
}

}  // namespace fw::test
