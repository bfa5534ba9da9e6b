// What both platforms share: the output the reader threads collect.
#include <chrono>
#include <thread>

#include "support/child_process.h"

namespace fw::test {

// Runs on a reader thread. The mutex orders the appends against the copies Stdout and Stderr make
// on the test's thread.
void ChildProcess::Collect(bool fromStderr, const char* data, std::size_t n) {
  std::lock_guard lock(output_mutex_);
  (fromStderr ? err_ : out_).append(data, n);
}

std::string ChildProcess::Stdout() const {
  std::lock_guard lock(output_mutex_);
  return out_;
}

std::string ChildProcess::Stderr() const {
  std::lock_guard lock(output_mutex_);
  return err_;
}

namespace {
// Polls a fresh copy of the output every 5 ms. A last check after the deadline counts output that
// arrived during the final sleep, and a timeout of zero or less checks exactly once.
bool WaitForOutput(const std::function<std::string()>& output,
                   const std::function<bool(const std::string&)>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred(output())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred(output());
}
}  // namespace

bool ChildProcess::WaitForStdout(const std::function<bool(const std::string&)>& pred,
                                 int timeoutMs) {
  return WaitForOutput([this] { return Stdout(); }, pred, timeoutMs);
}

bool ChildProcess::WaitForStderr(const std::function<bool(const std::string&)>& pred,
                                 int timeoutMs) {
  return WaitForOutput([this] { return Stderr(); }, pred, timeoutMs);
}

}  // namespace fw::test
