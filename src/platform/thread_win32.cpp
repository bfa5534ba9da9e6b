/*
 * Runs a TThread's Execute on a thread started with _beginthreadex and keeps its handle so that
 * WaitForSingleObject can wait on it. EndWithin ends a thread that outlasts the wait with
 * TerminateThread and counts it, and then always reports that the object may be destroyed.
 */
#include <process.h>
#include <windows.h>

#include "platform/error.h"
#include "platform/thread.h"

namespace fw {
namespace {
std::atomic<std::size_t> g_forced_ends{0};
}  // namespace

std::size_t TThread::ForcedEnds() {
  return g_forced_ends.load();
}

struct TThread::Native {
  HANDLE handle = nullptr;
};

TThread::TThread() : native_(std::make_unique<Native>()) {}

TThread::~TThread() {
  // Only closes the handle; it does not wait for the thread.
  if (native_->handle != nullptr) ::CloseHandle(native_->handle);
}

void TThread::RunThreadBody(TThread* self) {
  try {
    self->Execute();
  } catch (...) {
    // An exception that leaves Execute ends the thread, nothing more.
  }
}

namespace {
unsigned __stdcall ThreadEntry(void* self) {
  TThread::RunThreadBody(static_cast<TThread*>(self));
  return 0;
}
}  // namespace

void TThread::Start() {
  unsigned id = 0;
  const std::uintptr_t h = ::_beginthreadex(nullptr, 0, &ThreadEntry, this, 0, &id);
  if (h == 0) throw EOSError::FromLastError();
  // _beginthreadex gives the thread's HANDLE as a number.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  native_->handle = reinterpret_cast<HANDLE>(h);
}

bool TThread::WaitFor(int timeoutMs) {
  if (native_->handle == nullptr) return true;
  // A timeout or a failed wait gives false. The handle of a thread that has ended stays signalled,
  // so later calls return true at once.
  return ::WaitForSingleObject(native_->handle, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

bool TThread::EndWithin(int timeoutMs) {
  if (native_->handle == nullptr) return true;
  if (::WaitForSingleObject(native_->handle, static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT) {
    ++g_forced_ends;
    ::TerminateThread(native_->handle, 0);
  }
  return true;
}

}  // namespace fw
