/*
 * Runs the calling thread's Win32 message queue as the loop. Run and RunUntil take messages with
 * GetMessageW or PeekMessageW and dispatch them to that thread's windows. A stop is an atomic flag
 * in Native plus a WM_NULL posted to the owning thread, so Quit works from any thread. The console
 * control handler reaches the same flag through two globals, which TStopSignalHandler sets for as
 * long as it lives. The constructor must run on the loop's thread, because every stop is posted to
 * that thread's id.
 */
#include <windows.h>

#include <atomic>

#include "platform/message_loop.h"

namespace fw {
namespace {
// The system calls console control handlers on a thread of its own, so these two globals are
// atomics.
std::atomic<DWORD> g_signal_thread{0};
std::atomic<std::atomic<bool>*> g_signal_quit{nullptr};

// A stop is a flag that the loop looks at after every message, and a message that wakes it:
// WM_QUIT would come only after every message already waiting.
void AskToQuit(std::atomic<bool>& quit, DWORD thread) {
  quit.store(true);
  ::PostThreadMessageW(thread, WM_NULL, 0, 0);
}

// Returns FALSE while no TStopSignalHandler is installed, which passes the event on to the next
// handler in the chain.
BOOL WINAPI OnConsoleControl(DWORD) {
  const DWORD thread = g_signal_thread.load();
  std::atomic<bool>* quit = g_signal_quit.load();
  if (thread == 0 || quit == nullptr) return FALSE;
  AskToQuit(*quit, thread);
  return TRUE;
}
}  // namespace

struct TMessageLoop::Native {
  DWORD thread = 0;
  std::atomic<bool> quit{false};
};

TMessageLoop::TMessageLoop() : native_(std::make_unique<Native>()) {
  native_->thread = ::GetCurrentThreadId();
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the thread's queue
}

TMessageLoop::~TMessageLoop() = default;

void TMessageLoop::Run(const std::function<void()>& onIdle) {
  MSG msg;
  // exchange clears the flag as it reads it, so a later Run starts fresh after a stop.
  while (!native_->quit.exchange(false)) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    // onIdle runs only when nothing is left waiting after a dispatch.
    if (onIdle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) onIdle();
  }
}

bool TMessageLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  MSG msg;
  for (;;) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A WM_QUIT is taken off the queue here and ends the wait early, with done() deciding the
      // result.
      if (msg.message == WM_QUIT) return done && done();
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return done && done();
    const auto left = static_cast<DWORD>(deadline - now);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 10 ? left : 10, QS_ALLINPUT);
  }
}

void TMessageLoop::RunFor(int timeoutMs) {
  RunUntil(nullptr, timeoutMs);
}

void TMessageLoop::Quit() {
  AskToQuit(native_->quit, native_->thread);
}

TStopSignalHandler::TStopSignalHandler(TMessageLoop& loop) {
  g_signal_quit.store(&loop.native_->quit);
  g_signal_thread.store(loop.native_->thread);
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

TStopSignalHandler::~TStopSignalHandler() {
  ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  g_signal_thread.store(0);
  g_signal_quit.store(nullptr);
}

}  // namespace fw
