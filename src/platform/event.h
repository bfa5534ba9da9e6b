// Auto-reset events and a wait for the first of several.
//
// Windows: CreateEventW and WaitForMultipleObjects. Linux: an eventfd per event and poll.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace fw {

// An unnamed auto-reset event, not signalled at creation. Set may be called from any thread;
// a successful wait resets the event it returns.
class TEvent {
 public:
  TEvent();  // throws EOSError when the system has no event left
  ~TEvent();
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  // The object the system waits on: a HANDLE on Windows, a file descriptor on Linux.
  std::intptr_t NativeHandle() const { return handle_; }

 private:
  std::intptr_t handle_;
};

inline constexpr int kWaitInfinite = -1;
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Waits until one of the events is set (the first in list order wins when several are) and
// returns its index, resetting it; kWaitTimeout after timeoutMs, kWaitFailed when the wait
// itself fails.
int WaitForAnyEvent(std::initializer_list<const TEvent*> events, int timeoutMs);

// Waits, without a limit, until `work` or `abort` is set and tells which (resetting it). When
// both are set the abort wins, so that work that keeps coming never hides it; a failed wait
// counts as the abort.
enum class TWakeReason { Work, Abort };
inline TWakeReason WaitForWorkOrAbort(const TEvent& work, const TEvent& abort) {
  return WaitForAnyEvent({&abort, &work}, kWaitInfinite) == 1 ? TWakeReason::Work
                                                              : TWakeReason::Abort;
}

}  // namespace fw
