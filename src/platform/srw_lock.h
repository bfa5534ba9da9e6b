// TSRWLock: a reader/writer lock in one pointer-sized slot.
//
// Windows: the slim reader/writer lock functions, looked up once per process in kernel32;
// when any of the seven is missing, every lock of the process uses a heap-allocated critical
// section instead (shared holders then exclude each other too). Linux: a heap-allocated
// POSIX reader/writer lock.
#pragma once

namespace fw {

struct TSRWLock {
  void* FHandle = nullptr;

  void Initialize();
  void Finalize();
  void AcquireShared();
  void ReleaseShared();
  void AcquireExclusive();
  void ReleaseExclusive();
  bool TryAcquireShared();
  bool TryAcquireExclusive();
};

// Which binding the process uses. The choice is made once, before the first lock is
// initialised, and never changes afterwards.
enum class TSRWLockBinding { SlimReaderWriter, CriticalSection, Posix };
TSRWLockBinding SRWLockBinding();

// Makes the choice now; with forceFallback the critical sections are used even when the slim
// functions exist (tests of the fallback run in a process of their own). Returns false when
// the choice had already been made.
bool BindSRWLock(bool forceFallback);

}  // namespace fw
