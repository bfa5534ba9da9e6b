// Utility windows on Windows: hidden WS_POPUP windows of one registered class. Their extra
// memory holds the bound method: slot 0 its code, slot 1 its object.
#include <windows.h>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/util_window.h"

namespace fw {
namespace {

constexpr wchar_t kClassName[] = L"Vantil_TS_UtilWindow";
constexpr int kSlotCode = 0;
constexpr int kSlotData = sizeof(LONG_PTR);

// Serialises class registration, window creation and the window count.
struct Facility {
  CRITICAL_SECTION lock;
  int count = 0;
  Facility() { ::InitializeCriticalSection(&lock); }
  ~Facility() { ::DeleteCriticalSection(&lock); }
};

Facility& TheFacility() {
  static Facility facility;
  return facility;
}

struct Held {
  CRITICAL_SECTION& cs;
  explicit Held(CRITICAL_SECTION& c) : cs(c) { ::EnterCriticalSection(&cs); }
  ~Held() { ::LeaveCriticalSection(&cs); }
};

HINSTANCE ModuleInstance() {
  return ::GetModuleHandleW(nullptr);
}

HWND AsHwnd(TWindowHandle handle) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): TWindowHandle is the HWND as a number.
  return reinterpret_cast<HWND>(handle);
}

// What CreateUtilWindow put into one of the window's extra slots: a pointer, as a LONG_PTR.
template <class T>
T SlotPointer(HWND window, int slot) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the slot holds a pointer.
  return reinterpret_cast<T>(::GetWindowLongPtrW(window, slot));
}

LRESULT CALLBACK UtilWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto code = SlotPointer<void (*)(void*, TMessage&)>(window, kSlotCode);
  if (code == nullptr) return ::DefWindowProcW(window, msg, wParam, lParam);
  auto* data = SlotPointer<void*>(window, kSlotData);
  TMessage message{msg, wParam, lParam, 0};
  code(data, message);
  return message.Result;
}

}  // namespace

TWindowHandle CreateUtilWindow(TWndMethod method) {
  Facility& f = TheFacility();
  Held held(f.lock);
  WNDCLASSW existing{};
  const BOOL registered = ::GetClassInfoW(ModuleInstance(), kClassName, &existing);
  if (!registered || existing.lpfnWndProc != &UtilWindowProc) {
    if (registered) ::UnregisterClassW(kClassName, ModuleInstance());
    WNDCLASSW wc{};
    wc.lpfnWndProc = &UtilWindowProc;
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.hInstance = ModuleInstance();
    wc.lpszClassName = kClassName;
    if (::RegisterClassW(&wc) == 0) {
      const auto code = static_cast<std::int32_t>(::GetLastError());
      throw Exception(u"Unable to register TSWin32 hidden window class. " + SystemErrorText(code));
    }
  }
  HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, ModuleInstance(), nullptr);
  if (window == nullptr) {
    const auto code = static_cast<std::int32_t>(::GetLastError());
    throw Exception(u"Unable to create TSWin32 hidden window. " + SystemErrorText(code));
  }
  // Messages sent while the window was being created went to DefWindowProcW; from here on
  // they reach the method.
  ::SetWindowLongPtrW(window, kSlotData, reinterpret_cast<LONG_PTR>(method.Data));
  ::SetWindowLongPtrW(window, kSlotCode, reinterpret_cast<LONG_PTR>(method.Code));
  ++f.count;
  return reinterpret_cast<TWindowHandle>(window);
}

void DestroyUtilWindow(TWindowHandle handle, TDiscardProc discard) {
  if (handle == 0) return;
  HWND window = AsHwnd(handle);
  if (discard != nullptr) {
    MSG msg;
    while (::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
      discard(TMessage{msg.message, msg.wParam, msg.lParam, 0});
    }
  }
  ::DestroyWindow(window);
  Facility& f = TheFacility();
  Held held(f.lock);
  --f.count;
  if (f.count <= 0) ::UnregisterClassW(kClassName, ModuleInstance());
}

bool PostUtilMessage(TWindowHandle handle, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) {
  return ::PostMessageW(AsHwnd(handle), msg, wParam, lParam) != 0;
}

std::size_t PostUtilMessages(TWindowHandle handle, const TMessage* messages, std::size_t count) {
  std::size_t posted = 0;
  while (posted < count && PostUtilMessage(handle, messages[posted].Msg, messages[posted].WParam,
                                           messages[posted].LParam)) {
    ++posted;
  }
  return posted;
}

std::intptr_t DefaultUtilWindowResult(TWindowHandle window, const TMessage& message) {
  return ::DefWindowProcW(AsHwnd(window), message.Msg, message.WParam, message.LParam);
}

int UtilWindowCount() {
  Facility& f = TheFacility();
  Held held(f.lock);
  return f.count;
}

int UtilMessageWaitHandle() {
  return -1;
}

std::size_t DispatchUtilMessages(int budgetMs) {
  std::size_t delivered = 0;
  const ULONGLONG deadline =
      ::GetTickCount64() + static_cast<ULONGLONG>(budgetMs < 0 ? 0 : budgetMs);
  MSG msg;
  while ((budgetMs < 0 || ::GetTickCount64() < deadline) &&
         ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {  // leave it for the loop that waits for it
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    ++delivered;
  }
  return delivered;
}

}  // namespace fw
