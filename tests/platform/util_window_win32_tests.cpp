// The hidden window of Windows, checked through the Win32 API itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "platform/util_window.h"

namespace fw {
namespace {

// The class name the utility window is expected to register; the tests look it up under this name
// in the running executable's module.
constexpr wchar_t kClass[] = L"Vantil_TS_UtilWindow";

// Reports whether kClass is registered for the executable's module. When proc is given, it also
// receives the class's window procedure, which stays null from the zeroed WNDCLASSW if the class
// is absent.
bool ClassRegistered(WNDPROC* proc = nullptr) {
  WNDCLASSW wc{};
  const bool found = ::GetClassInfoW(::GetModuleHandleW(nullptr), kClass, &wc) != 0;
  if (proc != nullptr) *proc = wc.lpfnWndProc;
  return found;
}

// Records, in order, every message the window forwards to Handle, reached through the opaque self
// pointer that travels with the callback.
struct Seen {
  std::vector<UINT> messages;
  static void Handle(void* self, TMessage& m) {
    static_cast<Seen*>(self)->messages.push_back(m.Msg);
    // The handler answers the user message 0x0400 + 7 with 99, so a test can tell from
    // SendMessageW's return that the message reached this handler and not a default procedure.
    if (m.Msg == 0x0400 + 7) m.Result = 99;
  }
};

TEST(UtilWindowWin32, IsAHiddenToolWindowOfTheRegisteredClass) {
  Seen seen;
  // The callback is the static Handle together with the address of seen, which Handle casts back
  // to Seen.
  const TWindowHandle h = CreateUtilWindow({&Seen::Handle, &seen});
  HWND w = reinterpret_cast<HWND>(h);
  wchar_t name[64] = {};
  ::GetClassNameW(w, name, 64);
  EXPECT_STREQ(name, kClass);
  EXPECT_EQ(::GetWindowLongPtrW(w, GWL_STYLE) & WS_POPUP, WS_POPUP);
  EXPECT_EQ(::GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_FALSE(::IsWindowVisible(w));
  // Messages sent while the window was created went to DefWindowProcW, not to the method.
  EXPECT_TRUE(seen.messages.empty());
  // A return of 99 shows that messages sent after creation are routed to Seen::Handle.
  EXPECT_EQ(::SendMessageW(w, 0x0400 + 7, 0, 0), 99);
  DestroyUtilWindow(h);
}

TEST(UtilWindowWin32, ClassIsRegisteredOnceAndUnregisteredWithTheLastWindow) {
  // Registration follows the count of live utility windows, so this test needs none left over from
  // earlier tests.
  ASSERT_EQ(UtilWindowCount(), 0);
  Seen seen;
  const TWindowHandle a = CreateUtilWindow({&Seen::Handle, &seen});
  const TWindowHandle b = CreateUtilWindow({&Seen::Handle, &seen});
  EXPECT_TRUE(ClassRegistered());
  DestroyUtilWindow(a);
  EXPECT_TRUE(ClassRegistered());
  DestroyUtilWindow(b);
  // The class disappears only when the last window is destroyed.
  EXPECT_FALSE(ClassRegistered());
}

LRESULT CALLBACK OtherProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ::DefWindowProcW(w, m, wp, lp);
}

TEST(UtilWindowWin32, AClassOfThatNameWithAnotherProcedureIsRegisteredAgain) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &OtherProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  // A class of the same name with OtherProc is registered first, so CreateUtilWindow meets a class
  // it did not register itself.
  ASSERT_NE(::RegisterClassW(&wc), 0);
  Seen seen;
  const TWindowHandle h = CreateUtilWindow({&Seen::Handle, &seen});
  WNDPROC proc = nullptr;
  ASSERT_TRUE(ClassRegistered(&proc));
  // After creation the class no longer carries OtherProc, so CreateUtilWindow put its own
  // registration in place of the one it found.
  EXPECT_NE(proc, &OtherProc);
  EXPECT_EQ(::SendMessageW(reinterpret_cast<HWND>(h), 0x0400 + 7, 0, 0), 99);
  DestroyUtilWindow(h);
}

}  // namespace
}  // namespace fw
