#include <windows.h>

#include <atomic>

#include "platform/message_loop.h"

namespace fw {
namespace {
std::atomic<DWORD> g_signal_thread{0};

BOOL WINAPI OnConsoleControl(DWORD) {
  const DWORD thread = g_signal_thread.load();
  if (thread == 0) return FALSE;
  ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
  return TRUE;
}
}  // namespace

struct TMessageLoop::Native {
  DWORD thread = 0;
};

TMessageLoop::TMessageLoop() : native_(std::make_unique<Native>()) {
  native_->thread = ::GetCurrentThreadId();
  MSG msg;
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the thread's queue
}

TMessageLoop::~TMessageLoop() = default;

void TMessageLoop::Run(const std::function<void()>& onIdle) {
  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    if (onIdle && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) onIdle();
  }
}

bool TMessageLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  MSG msg;
  for (;;) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return done && done();
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done && done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return done && done();
    const DWORD left = static_cast<DWORD>(deadline - now);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, left < 10 ? left : 10, QS_ALLINPUT);
  }
}

void TMessageLoop::RunFor(int timeoutMs) {
  RunUntil(nullptr, timeoutMs);
}

void TMessageLoop::Quit() {
  ::PostThreadMessageW(native_->thread, WM_QUIT, 0, 0);
}

TStopSignalHandler::TStopSignalHandler(TMessageLoop& loop) {
  g_signal_thread.store(loop.native_->thread);
  ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

TStopSignalHandler::~TStopSignalHandler() {
  ::SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  g_signal_thread.store(0);
}

}  // namespace fw
