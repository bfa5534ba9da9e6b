// The utility window: a hidden window that belongs to the thread which created it and hands
// the messages posted to it, from any thread, to one bound method on that thread.
//
// Windows: a real hidden WS_POPUP window of the class "Vantil_TS_UtilWindow"; its messages are
// dispatched by the thread's message loop (GetMessageW/DispatchMessageW, or Qt's own loop).
// Linux: each thread that creates a utility window has one message queue with an eventfd; the
// thread's loop waits on UtilMessageWaitHandle and calls DispatchUtilMessages (the CLI's loop
// polls it, the Qt window uses a QSocketNotifier). On both, messages are delivered on the
// owning thread in posting order, and never after DestroyUtilWindow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

using TWindowHandle = std::uintptr_t;  // 0: none

struct TMessage {
  std::uint32_t Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

// A method bound to an object: Code(Data, message).
struct TWndMethod {
  void (*Code)(void* data, TMessage& message) = nullptr;
  void* Data = nullptr;
};

// Called for every message that was posted to a window but not delivered before the window
// was destroyed, so that what the message carries can be released.
using TDiscardProc = void (*)(const TMessage& message);

// Creates a utility window owned by the calling thread. Throws Exception with
// "Unable to register TSWin32 hidden window class. %s" or
// "Unable to create TSWin32 hidden window. %s" (the system text of the error).
TWindowHandle CreateUtilWindow(TWndMethod method);

// Destroys the window (on its owning thread); undelivered messages go to `discard` first.
// Does nothing for 0.
void DestroyUtilWindow(TWindowHandle window, TDiscardProc discard = nullptr);

// Posts a message; any thread. False when the window does not exist (any more).
bool PostUtilMessage(TWindowHandle window, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam);
// Posts several messages in this order; on Linux with one lock and at most one wake-up.
// Returns how many were posted (from the front).
std::size_t PostUtilMessages(TWindowHandle window, const TMessage* messages, std::size_t count);

// What the system's default handling returns for a message the bound method does not handle
// (DefWindowProcW on Windows; 0 on Linux, where only posted messages exist).
std::intptr_t DefaultUtilWindowResult(TWindowHandle window, const TMessage& message);

// How many utility windows exist in the process.
int UtilWindowCount();

// Linux: the file descriptor that becomes readable when messages wait for the calling
// thread's utility windows. Windows: -1 (the thread's message loop dispatches them).
int UtilMessageWaitHandle();

// Linux: delivers the messages waiting for the calling thread's windows, in order, until none
// is left or budgetMs has passed (then the wait handle stays readable, so the loop comes back
// for the rest after its other work); safe to call again from inside a delivered message (a
// modal loop). Returns how many were delivered. Windows: dispatches the thread's waiting
// messages the same way.
std::size_t DispatchUtilMessages(int budgetMs = -1);

}  // namespace fw
