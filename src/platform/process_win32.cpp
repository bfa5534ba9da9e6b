// Programs started with an argument vector on Windows: CreateProcessW with each argument quoted
// the way CommandLineToArgvW reads it back, waited for without blocking.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line_win32.h"
#include "platform/process.h"

namespace fw {
namespace {

// wchar_t is 16 bits on Windows, so the UTF-16 units can be handed to the W functions as they are.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// The bytes of a program's standard input, written by a thread of their own; the thread is left
// behind when the program neither reads them nor ends.
struct TInputFeed {
  // The feed owns its own copy of the input, and the thread shares the feed, so the bytes outlive
  // a TProcess whose thread was detached.
  std::string bytes;
  HANDLE pipe = nullptr;
  // Set by Feed only after the pipe is closed; the destructor reads it to choose between join and
  // detach.
  std::atomic<bool> done{false};
};

// Writes at most 64 KiB per call so the DWORD count cannot overflow. It stops at the first failed
// or empty write, such as when the child closed its input. Closing the write end then gives the
// child end of file.
void Feed(const std::shared_ptr<TInputFeed>& feed) {
  std::size_t at = 0;
  while (at < feed->bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(feed->bytes.size() - at, 1 << 16));
    if (!::WriteFile(feed->pipe, feed->bytes.data() + at, want, &n, nullptr) || n == 0) break;
    at += n;
  }
  ::CloseHandle(feed->pipe);
  feed->done = true;
}

// An inheritable copy of one of our standard handles, or null when there is none.
HANDLE InheritableStdHandle(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  // GetStdHandle gives null when there is no such handle and INVALID_HANDLE_VALUE when it fails.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  // An inheritable duplicate lets the child get the handle without changing our own handle's
  // inherit flag. The caller closes the copy.
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

struct TProcess::Native {
  HANDLE process = nullptr;
  DWORD id = 0;
  bool running = false;
  std::shared_ptr<TInputFeed> feed;
  std::thread feeder;
};

TProcess::TProcess() : native_(std::make_unique<Native>()) {}

TProcess::~TProcess() {
  if (!native_) return;
  if (native_->process != nullptr) ::CloseHandle(native_->process);
  if (!native_->feeder.joinable()) return;
  // Joining a feeder still writing to a child that never reads would hang the destructor, so that
  // thread is detached instead.
  if (native_->feed->done) {
    native_->feeder.join();
  } else {
    native_->feeder.detach();
  }
}

// The moved-from object gets a fresh Native so that its methods and destructor still work.
TProcess::TProcess(TProcess&& other) noexcept : native_(std::move(other.native_)) {
  other.native_ = std::make_unique<Native>();
}

TProcess& TProcess::operator=(TProcess&& other) noexcept {
  // The old contents go to `gone`, whose destructor closes the old process handle and settles its
  // feeder when the operator returns.
  TProcess gone(std::move(*this));
  native_ = std::move(other.native_);
  other.native_ = std::make_unique<Native>();
  return *this;
}

std::int32_t TProcess::Start(const std::vector<std::u16string>& args, std::string input) {
  if (args.empty()) return ERROR_INVALID_PARAMETER;
  // The resolved full path is given to CreateProcessW, so the search follows FindProgram. A name
  // that is not found fails without an attempt.
  const std::u16string program = FindProgram(args[0]);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  std::u16string line;
  for (const auto& a : args)
    line += (line.empty() ? u"" : u" ") + QuoteArgument(a);

  // The pipe is made inheritable, then its write end is made non-inheritable. Otherwise the child
  // would also hold a write end and never see the end of its input.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0))
    return static_cast<std::int32_t>(::GetLastError());
  ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
  // When we have no such handle, the child gets null for that stream.
  const HANDLE out = InheritableStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = InheritableStdHandle(STD_ERROR_HANDLE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = readEnd;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // bInheritHandles TRUE passes the read end and the output copies to the child. The command line
  // goes in as a mutable buffer, as CreateProcessW requires.
  const BOOL ok = ::CreateProcessW(W(program), reinterpret_cast<wchar_t*>(line.data()), nullptr,
                                   nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The error is taken before the CloseHandle calls, which could change the last error.
  const DWORD error = ok ? 0 : ::GetLastError();
  ::CloseHandle(readEnd);
  if (out != nullptr) ::CloseHandle(out);
  if (err != nullptr) ::CloseHandle(err);
  if (!ok) {
    ::CloseHandle(writeEnd);
    return static_cast<std::int32_t>(error);
  }
  ::CloseHandle(pi.hThread);
  // The previous process is replaced only after a successful start, so a failed Start leaves this
  // object as it was.
  TProcess gone(std::move(*this));
  native_ = std::make_unique<Native>();
  native_->process = pi.hProcess;
  native_->id = pi.dwProcessId;
  native_->running = true;
  native_->feed = std::make_shared<TInputFeed>();
  native_->feed->bytes = std::move(input);
  native_->feed->pipe = writeEnd;
  native_->feeder = std::thread(Feed, native_->feed);
  return 0;
}

bool TProcess::Running() const {
  return native_->running;
}

bool TProcess::Ended(int& exitCode) {
  if (!native_->running) return false;
  // A null process, as from Adopt(0), counts as ended at the first look, with exit code 0.
  if (native_->process != nullptr && ::WaitForSingleObject(native_->process, 0) == WAIT_TIMEOUT) {
    return false;
  }
  native_->running = false;
  DWORD code = 0;
  exitCode = native_->process != nullptr && ::GetExitCodeProcess(native_->process, &code)
                 ? static_cast<int>(code)
                 : 0;
  return true;
}

std::int64_t TProcess::Id() const {
  return native_->id;
}

TProcess TProcess::Adopt(std::intptr_t native) {
  TProcess p;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the process HANDLE, kept as a number.
  p.native_->process = reinterpret_cast<HANDLE>(native);
  p.native_->id = p.native_->process != nullptr ? ::GetProcessId(p.native_->process) : 0;
  p.native_->running = true;  // a document opened without a process of its own ends at once
  return p;
}

std::u16string FindProgram(const std::u16string& name) {
  if (name.empty()) return {};
  wchar_t found[MAX_PATH * 4];
  // A null search path uses the system's search order.
  const DWORD n = ::SearchPathW(nullptr, W(name), L".exe", MAX_PATH * 4, found, nullptr);
  // When the buffer is too small, SearchPathW returns the size it needs, so n at or above the
  // buffer size means the path did not fit.
  if (n == 0 || n >= MAX_PATH * 4) return {};
  const DWORD attributes = ::GetFileAttributesW(found);
  // SearchPathW can also find a folder; a folder is not a program.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {};
  }
  // On success, n counts the characters without the terminator.
  return {reinterpret_cast<const char16_t*>(found), n};
}

}  // namespace fw
