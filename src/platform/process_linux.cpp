// Programs started with an argument vector on Linux: posix_spawn, waited for with WNOHANG.
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/spawn_linux.h"
#include "platform/text.h"

extern char** environ;

namespace fw {
namespace {

// The bytes of a program's standard input, written by a thread of their own; the thread is left
// behind when the program neither reads them nor ends.
struct TInputFeed {
  std::string bytes;
  int fd = -1;
  std::atomic<bool> done{false};
};

void Feed(const std::shared_ptr<TInputFeed>& feed) {
  // A program that ends without reading makes the write fail with EPIPE; the SIGPIPE that comes
  // with it is held on this thread, and goes with it, whatever the program does with SIGPIPE.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  std::size_t at = 0;
  while (at < feed->bytes.size()) {
    const ssize_t n = ::write(feed->fd, feed->bytes.data() + at, feed->bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program closed its input (EPIPE)
    at += static_cast<std::size_t>(n);
  }
  ::close(feed->fd);
  feed->done = true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct TProcess::Native {
  pid_t pid = 0;
  bool running = false;
  std::shared_ptr<TInputFeed> feed;
  std::thread feeder;
};

TProcess::TProcess() : native_(std::make_unique<Native>()) {}

TProcess::~TProcess() {
  if (!native_ || !native_->feeder.joinable()) return;
  if (native_->feed->done) {
    native_->feeder.join();
  } else {
    native_->feeder.detach();
  }
}

TProcess::TProcess(TProcess&& other) noexcept : native_(std::move(other.native_)) {
  other.native_ = std::make_unique<Native>();
}
TProcess& TProcess::operator=(TProcess&& other) noexcept {
  TProcess gone(std::move(*this));
  native_ = std::move(other.native_);
  other.native_ = std::make_unique<Native>();
  return *this;
}

std::int32_t TProcess::Start(const std::vector<std::u16string>& args, std::string input) {
  std::vector<std::string> bytes;
  bytes.reserve(args.size());
  for (const auto& a : args)
    bytes.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  argv.reserve(bytes.size() + 1);
  for (auto& a : bytes)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  if (bytes.empty()) return EINVAL;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipeFds[0], 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  SetSignalsAsFromAShell(attr);  // we ignore SIGPIPE ourselves
  pid_t pid = 0;
  const int rc = bytes[0].find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    return rc;
  }
  TProcess gone(std::move(*this));
  native_ = std::make_unique<Native>();
  native_->pid = pid;
  native_->running = true;
  native_->feed = std::make_shared<TInputFeed>();
  native_->feed->bytes = std::move(input);
  native_->feed->fd = pipeFds[1];
  native_->feeder = std::thread(Feed, native_->feed);
  return 0;
}

bool TProcess::Running() const {
  return native_->running;
}

bool TProcess::Ended(int& exitCode) {
  if (!native_->running) return false;
  int status = 0;
  const pid_t r = ::waitpid(native_->pid, &status, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  native_->running = false;
  exitCode = r < 0                 ? -1
             : WIFEXITED(status)   ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
  return true;
}

std::int64_t TProcess::Id() const {
  return native_->pid;
}

TProcess TProcess::Adopt(std::intptr_t native) {
  TProcess p;
  p.native_->pid = static_cast<pid_t>(native);
  p.native_->running = native > 0;
  return p;
}

std::u16string FindProgram(const std::u16string& name) {
  const std::string file = Utf16ToUtf8(name);
  if (file.empty()) return {};
  if (file.find('/') != std::string::npos) return IsExecutableFile(file) ? name : u"";
  const char* path = std::getenv("PATH");
  // An empty entry of PATH is the current folder, as the shell has it.
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon == std::string::npos ? colon : colon - start);
    if (folder.empty()) folder = ".";
    folder += '/';
    folder += file;
    if (IsExecutableFile(folder)) return Utf8ToUtf16(folder);
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

}  // namespace fw
