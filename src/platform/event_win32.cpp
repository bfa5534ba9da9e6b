/*
 * Gives TEvent a Win32 auto-reset event, created unset and kept as an integer handle, and lets
 * WaitForAnyEvent wait on up to eight such events, returning the index of the one that woke it.
 */
#include <windows.h>

#include "platform/error.h"
#include "platform/event.h"

namespace fw {
namespace {

HANDLE AsHandle(std::intptr_t native) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the event's HANDLE, kept as a number.
  return reinterpret_cast<HANDLE>(native);
}

}  // namespace

TEvent::TEvent() {
  HANDLE h = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (h == nullptr) throw EOSError::FromLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

TEvent::~TEvent() {
  ::CloseHandle(AsHandle(handle_));
}

void TEvent::Set() {
  ::SetEvent(AsHandle(handle_));
}

int WaitForAnyEvent(std::initializer_list<const TEvent*> events, int timeoutMs) {
  HANDLE handles[8];
  const auto n = static_cast<DWORD>(events.size());
  if (n == 0 || n > 8) return kWaitFailed;
  DWORD i = 0;
  for (const TEvent* e : events)
    handles[i++] = AsHandle(e->NativeHandle());
  const DWORD r = ::WaitForMultipleObjects(
      n, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_TIMEOUT) return kWaitTimeout;
  // With several events set, the lowest index is returned and only that event is reset; every
  // other result gives kWaitFailed.
  if (r < WAIT_OBJECT_0 + n) return static_cast<int>(r - WAIT_OBJECT_0);
  return kWaitFailed;
}

}  // namespace fw
