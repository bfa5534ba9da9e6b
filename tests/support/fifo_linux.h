// Linux: named pipes (FIFOs) where a program expects a file, and a guard that keeps a test from
// hanging on one: opening a FIFO to read waits until someone opens it to write.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace fw::test {

inline bool MakeFifo(const std::string& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs `work` on a thread of its own and waits for it (generously). True when it ended by
// itself. A work still waiting then, in an open or a read of `fifo`, is set free: the FIFO is
// opened to write and closed again (an end of file for the reader) until the work ends, so that
// the test fails instead of hanging.
inline bool EndsWithoutAWriter(const std::string& fifo, const std::function<void()>& work,
                               std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool ended = done.wait_for(wait) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  runner.join();
  done.get();  // what the work threw
  return ended;
}

}  // namespace fw::test
