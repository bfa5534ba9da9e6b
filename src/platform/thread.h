// A thread object: Execute runs on a thread of its own, Terminate asks it to end, and the
// owner waits for it with a limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace fw {

class TThread {
 public:
  TThread();
  // Only once the thread has ended (or was never started).
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts Execute on a new thread; throws EOSError when no thread can be made.
  void Start();
  void Terminate() { terminated_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

  // Waits at most timeoutMs for Execute to return; true when the thread has ended.
  bool WaitFor(int timeoutMs);

  // Waits at most timeoutMs; when the thread has not ended by then, it is ended forcibly:
  // TerminateThread on Windows; on Linux, where a thread cannot be killed safely, it is left
  // running on its own. Returns true when the object may now be destroyed; false means the
  // thread may still use it, and the caller must leave it alive (abandon it).
  bool EndWithin(int timeoutMs);

  // How many threads of this process EndWithin had to end forcibly (terminated on Windows, left
  // running on Linux); for tests and diagnostics.
  static std::size_t ForcedEnds();

  // The body the platform's thread start runs: Execute, with every exception stopped there.
  static void RunThreadBody(TThread* self);

 protected:
  virtual void Execute() = 0;

 private:
  struct Native;
  std::atomic<bool> terminated_{false};
  std::unique_ptr<Native> native_;
};

}  // namespace fw
