/*
 * Runs a TThread's Execute on a std::thread. The owner waits with a time limit on an ended flag,
 * guarded by a mutex, that the thread body sets last and signals through a condition variable.
 * WaitFor joins only after it has seen the flag, so the join returns at once. EndWithin detaches a
 * thread that outlives the wait and counts it.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/thread.h"

namespace fw {
namespace {
std::atomic<std::size_t> g_forced_ends{0};
}  // namespace

std::size_t TThread::ForcedEnds() {
  return g_forced_ends.load();
}

struct TThread::Native {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
};

TThread::TThread() : native_(std::make_unique<Native>()) {}

TThread::~TThread() {
  // Blocks until Execute returns, unless the thread was already joined or detached.
  if (native_->thread.joinable()) native_->thread.join();
}

void TThread::RunThreadBody(TThread* self) {
  try {
    self->Execute();
  } catch (...) {
    // An exception that leaves Execute ends the thread, nothing more.
  }
  // The flag is set and signalled under the lock, so a waiter cannot miss the signal between
  // testing ended and going to sleep.
  std::lock_guard lock(self->native_->mutex);
  self->native_->ended = true;
  self->native_->ended_cv.notify_all();
}

void TThread::Start() {
  try {
    native_->thread = std::thread(&TThread::RunThreadBody, this);
  } catch (const std::system_error& e) {
    throw EOSError(e.code().value(), SystemErrorText(e.code().value()));
  }
}

bool TThread::WaitFor(int timeoutMs) {
  if (!native_->thread.joinable()) return true;
  {
    std::unique_lock lock(native_->mutex);
    if (!native_->ended_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return native_->ended; })) {
      return false;
    }
  }
  native_->thread.join();
  return true;
}

bool TThread::EndWithin(int timeoutMs) {
  if (WaitFor(timeoutMs)) return true;
  ++g_forced_ends;
  native_->thread.detach();
  return false;
}

}  // namespace fw
