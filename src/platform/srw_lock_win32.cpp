/*
 * Windows TSRWLock chooses its binding once per process under g_bound. The choice is made either
 * by an explicit BindSRWLock or by the first Bound() call that any lock method makes. Slim locks
 * are called through the looked-up function pointers and live directly in FHandle. The fallback
 * allocates a critical section on the heap and serves shared and exclusive holders alike.
 */
#include <windows.h>

#include <mutex>

#include "platform/srw_lock.h"

namespace fw {
namespace {

using LockFn = void(WINAPI*)(PSRWLOCK);
using TryFn = BOOLEAN(WINAPI*)(PSRWLOCK);

// slim is true only when every pointer was found and the fallback was not forced; the pointers are
// used only then.
struct Binding {
  bool slim = false;
  LockFn initialize = nullptr;
  LockFn acquireShared = nullptr;
  LockFn releaseShared = nullptr;
  LockFn acquireExclusive = nullptr;
  LockFn releaseExclusive = nullptr;
  TryFn tryExclusive = nullptr;
  TryFn tryShared = nullptr;
};

Binding g_binding;
std::once_flag g_bound;

void LookUp(bool forceFallback) {
  Binding b;
  // GetModuleHandleW does not load anything, so if the lookup fails every pointer stays null and
  // slim ends up false.
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"); kernel != nullptr) {
    auto get = [kernel](const char* name) {
      return reinterpret_cast<void*>(::GetProcAddress(kernel, name));
    };
    b.initialize = reinterpret_cast<LockFn>(get("InitializeSRWLock"));
    b.acquireShared = reinterpret_cast<LockFn>(get("AcquireSRWLockShared"));
    b.releaseShared = reinterpret_cast<LockFn>(get("ReleaseSRWLockShared"));
    b.acquireExclusive = reinterpret_cast<LockFn>(get("AcquireSRWLockExclusive"));
    b.releaseExclusive = reinterpret_cast<LockFn>(get("ReleaseSRWLockExclusive"));
    b.tryExclusive = reinterpret_cast<TryFn>(get("TryAcquireSRWLockExclusive"));
    b.tryShared = reinterpret_cast<TryFn>(get("TryAcquireSRWLockShared"));
  }
  b.slim = !forceFallback && b.initialize && b.acquireShared && b.releaseShared &&
           b.acquireExclusive && b.releaseExclusive && b.tryExclusive && b.tryShared;
  g_binding = b;
}

const Binding& Bound() {
  // Once BindSRWLock has run, the flag is already set, so this keeps that call's choice and
  // ignores the false given here.
  std::call_once(g_bound, LookUp, false);
  return g_binding;
}

// The SRWLOCK is the pointer-sized FHandle slot itself, so slim locks need no allocation.
PSRWLOCK Slot(void*& handle) {
  return reinterpret_cast<PSRWLOCK>(&handle);
}
CRITICAL_SECTION* Section(void* handle) {
  return static_cast<CRITICAL_SECTION*>(handle);
}

}  // namespace

bool BindSRWLock(bool forceFallback) {
  bool made = false;
  // made becomes true only in the call that actually ran the lookup; every later call returns
  // false.
  std::call_once(g_bound, [&] {
    LookUp(forceFallback);
    made = true;
  });
  return made;
}

TSRWLockBinding SRWLockBinding() {
  return Bound().slim ? TSRWLockBinding::SlimReaderWriter : TSRWLockBinding::CriticalSection;
}

// The slim lock lives in the slot itself; the fallback keeps a pointer to its section there.
void TSRWLock::Initialize() {
  const Binding& b = Bound();
  if (b.slim) {
    b.initialize(Slot(FHandle));
  } else {
    auto* section = new CRITICAL_SECTION;
    ::InitializeCriticalSection(section);
    FHandle = section;
  }
}

void TSRWLock::Finalize() {
  // Slim locks need no teardown; a null FHandle means the lock was never initialised or was
  // already finalised.
  if (Bound().slim || FHandle == nullptr) return;
  ::DeleteCriticalSection(Section(FHandle));
  delete Section(FHandle);
  FHandle = nullptr;
}

void TSRWLock::AcquireShared() {
  // Bound() has already run the lookup, so reading g_binding directly afterwards sees the
  // completed choice.
  if (Bound().slim) return g_binding.acquireShared(Slot(FHandle));
  ::EnterCriticalSection(Section(FHandle));
}

void TSRWLock::ReleaseShared() {
  if (Bound().slim) return g_binding.releaseShared(Slot(FHandle));
  ::LeaveCriticalSection(Section(FHandle));
}

void TSRWLock::AcquireExclusive() {
  if (Bound().slim) return g_binding.acquireExclusive(Slot(FHandle));
  ::EnterCriticalSection(Section(FHandle));
}

void TSRWLock::ReleaseExclusive() {
  if (Bound().slim) return g_binding.releaseExclusive(Slot(FHandle));
  ::LeaveCriticalSection(Section(FHandle));
}

bool TSRWLock::TryAcquireShared() {
  if (Bound().slim) return g_binding.tryShared(Slot(FHandle)) != 0;
  // A critical section can be re-entered by its owning thread, so this succeeds for a thread that
  // already holds the lock in either mode.
  return ::TryEnterCriticalSection(Section(FHandle)) != 0;
}

bool TSRWLock::TryAcquireExclusive() {
  if (Bound().slim) return g_binding.tryExclusive(Slot(FHandle)) != 0;
  return ::TryEnterCriticalSection(Section(FHandle)) != 0;
}

}  // namespace fw
