/*
 * Linux TSRWLock keeps a heap-allocated pthread_rwlock_t whose address is stored in FHandle.
 * Initialize must run before any acquire. Finalize frees the lock and sets FHandle back to null,
 * so a second Finalize does nothing. There is no choice to make on Linux: the binding is always
 * Posix, and BindSRWLock returns false.
 */
#include <pthread.h>

#include <new>

#include "platform/srw_lock.h"

namespace fw {
namespace {
pthread_rwlock_t* Lock(void* handle) {
  return static_cast<pthread_rwlock_t*>(handle);
}
}  // namespace

void TSRWLock::Initialize() {
  auto* lock = new pthread_rwlock_t;
  pthread_rwlock_init(lock, nullptr);
  FHandle = lock;
}

void TSRWLock::Finalize() {
  if (FHandle == nullptr) return;
  pthread_rwlock_destroy(Lock(FHandle));
  delete Lock(FHandle);
  FHandle = nullptr;
}

void TSRWLock::AcquireShared() {
  pthread_rwlock_rdlock(Lock(FHandle));
}
void TSRWLock::ReleaseShared() {
  pthread_rwlock_unlock(Lock(FHandle));
}
void TSRWLock::AcquireExclusive() {
  pthread_rwlock_wrlock(Lock(FHandle));
}
void TSRWLock::ReleaseExclusive() {
  pthread_rwlock_unlock(Lock(FHandle));
}
// Returns false both when the lock is busy and on any other error from pthread.
bool TSRWLock::TryAcquireShared() {
  return pthread_rwlock_tryrdlock(Lock(FHandle)) == 0;
}
bool TSRWLock::TryAcquireExclusive() {
  return pthread_rwlock_trywrlock(Lock(FHandle)) == 0;
}

TSRWLockBinding SRWLockBinding() {
  return TSRWLockBinding::Posix;
}
bool BindSRWLock(bool) {
  return false;
}

}  // namespace fw
