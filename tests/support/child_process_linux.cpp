#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/text.h"
#include "support/child_process.h"

namespace fw::test {

struct ChildProcess::Native {
  pid_t pid = -1;
  int status = -1;
  bool ended = false;
  mutable std::mutex mutex;
  std::string out, err;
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
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) return false;
  native_->pid = pid;
  auto reader = [this](int fd, std::string Native::*into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(native_->mutex);
      (native_.get()->*into).append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  };
  native_->outReader = std::thread(reader, out[0], &Native::out);
  native_->errReader = std::thread(reader, err[0], &Native::err);
  return true;
}

std::string ChildProcess::Stdout() const {
  std::lock_guard lock(native_->mutex);
  return native_->out;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(native_->mutex);
  return native_->err;
}

bool ChildProcess::WaitForStdout(const std::function<bool(const std::string&)>& pred,
                                 int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred(Stdout())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred(Stdout());
}

void ChildProcess::Interrupt(bool terminate) {
  if (native_->pid > 0) ::kill(native_->pid, terminate ? SIGTERM : SIGINT);
}

int ChildProcess::Wait(int timeoutMs) {
  if (native_->pid <= 0) return -1;
  if (!native_->ended) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      if (::waitpid(native_->pid, &status, WNOHANG) == native_->pid) {
        native_->ended = true;
        native_->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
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
