/*
 * Windows side of ChildProcess: Start creates two inheritable pipes, starts the program with their
 * write ends as its standard output and error, and runs one reader thread per pipe. The readers
 * reach their owner only through a shared TReaders block. They take its mutex for each Collect,
 * skip Collect once owner is null, and count themselves down in running. EndReaders waits on that
 * count and then either joins the threads or detaches them, so a pipe whose write end is held
 * elsewhere cannot block Wait or the destructor for longer than the time-out.
 */
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/command_line_win32.h"
#include "platform/text.h"
#include "support/child_process.h"

namespace fw::test {

// What the reader threads share with their owner. Once the program has ended its output is
// complete, but under Wine a pipe may not report its end at once (a process of Wine's own can
// hold its write end for a while): the owner then waits a little and leaves the readers behind,
// and they no longer write to it.
struct TReaders {
  std::mutex mutex;
  std::condition_variable done;
  // Start sets this to 2, and each reader lowers it as it ends. EndReaders waits for it to reach
  // zero.
  int running = 0;
  ChildProcess* owner = nullptr;  // null once the owner no longer waits for them
};

struct ChildProcess::Native {
  PROCESS_INFORMATION pi{};
  bool started = false;
  // Each reader lambda holds a copy of this pointer, so the block outlives a ChildProcess whose
  // readers were detached.
  std::shared_ptr<TReaders> readers = std::make_shared<TReaders>();
  std::thread outReader, errReader;

  // Joins the readers when they end within the time, else leaves them behind.
  void EndReaders(int timeoutMs) {
    std::unique_lock lock(readers->mutex);
    const bool ended = readers->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [&] { return readers->running == 0; });
    // Cleared under the lock, so a detached reader can no longer call Collect on an owner that may
    // be destroyed.
    if (!ended) readers->owner = nullptr;
    lock.unlock();
    for (std::thread* t : {&outReader, &errReader}) {
      if (!t->joinable()) continue;
      if (ended) {
        t->join();
      } else {
        t->detach();
      }
    }
  }
};

ChildProcess::ChildProcess() : native_(std::make_unique<Native>()) {}

ChildProcess::~ChildProcess() {
  if (native_->started) {
    if (::WaitForSingleObject(native_->pi.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(native_->pi.hProcess, 1);
      ::WaitForSingleObject(native_->pi.hProcess, 5000);
    }
    ::CloseHandle(native_->pi.hProcess);
    ::CloseHandle(native_->pi.hThread);
  }
  native_->EndReaders(5000);
  std::lock_guard lock(native_->readers->mutex);
  native_->readers->owner = nullptr;
}

bool ChildProcess::Start(const std::u16string& program, const std::vector<std::u16string>& args) {
  // bInheritHandle makes both ends of each pipe inheritable. The read ends are then made
  // non-inheritable, so the program receives only the write ends.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0) || !::CreatePipe(&errRead, &errWrite, &sa, 0)) {
    return false;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  std::u16string cmd = QuoteArgument(program);
  for (const auto& a : args)
    cmd += u" " + QuoteArgument(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  // The parent's write ends are closed right after this call, leaving the program's copies as the
  // only ones, so ReadFile stops once the program and anything holding those copies have exited.
  const BOOL ok = ::CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()),
                                   reinterpret_cast<wchar_t*>(cmd.data()), nullptr, nullptr, TRUE,
                                   0, nullptr, nullptr, &si, &native_->pi);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (!ok) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return false;
  }
  native_->started = true;
  native_->readers->owner = this;
  // Set before either thread starts, so EndReaders cannot see zero while a reader has yet to
  // begin.
  native_->readers->running = 2;
  auto reader = [shared = native_->readers](HANDLE h, bool fromStderr) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
      std::lock_guard lock(shared->mutex);
      // The mutex is held across Collect, so EndReaders cannot clear owner while a call is in
      // progress.
      if (shared->owner != nullptr) shared->owner->Collect(fromStderr, buf, n);
    }
    ::CloseHandle(h);
    std::lock_guard lock(shared->mutex);
    --shared->running;
    shared->done.notify_all();
  };
  native_->outReader = std::thread(reader, outRead, false);
  native_->errReader = std::thread(reader, errRead, true);
  return true;
}

void ChildProcess::Interrupt(bool) {
  if (native_->started) ::TerminateProcess(native_->pi.hProcess, 0);
}

bool ChildProcess::Pause(bool) {
  return false;
}

void ChildProcess::Kill() {
  if (native_->started) ::TerminateProcess(native_->pi.hProcess, 9);
}

int ChildProcess::Wait(int timeoutMs) {
  if (!native_->started) return -1;
  // A time-out leaves the readers running. They are joined or left behind by a later Wait or by
  // the destructor.
  if (::WaitForSingleObject(native_->pi.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(native_->pi.hProcess, &code);
  native_->EndReaders(5000);
  // The code set by TerminateProcess is returned as it is: 9 after Kill, 0 after Interrupt.
  return static_cast<int>(code);
}

std::filesystem::path PathFromUtf8(std::string_view bytes) {
  const std::u16string text = Utf8ToUtf16(bytes);
  return std::wstring(text.begin(), text.end());
}

std::u16string TestPath(const std::string& buildPath) {
  // Only a path that begins with a slash is looked up. When kernel32 has no
  // wine_get_dos_file_name, as outside Wine, or the lookup gives nothing, the text comes back
  // unchanged.
  if (buildPath.empty() || buildPath[0] != '/') return Utf8ToUtf16(buildPath);
  using ToDos = wchar_t*(CDECL*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) return Utf8ToUtf16(buildPath);
  wchar_t* dos = toDos(buildPath.c_str());
  if (dos == nullptr) return Utf8ToUtf16(buildPath);
  std::u16string result(reinterpret_cast<const char16_t*>(dos));
  ::HeapFree(::GetProcessHeap(), 0, dos);
  // The returned name is copied before its buffer goes back to the process heap.
  return result;
}

}  // namespace fw::test
