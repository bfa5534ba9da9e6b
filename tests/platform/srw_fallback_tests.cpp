// Runs in a process of its own: the critical-section binding is chosen before any lock exists.
#include <gtest/gtest.h>

#include <thread>

#include "platform/srw_lock.h"

namespace fw {
namespace {

struct ForceFallback {
  ForceFallback() { BindSRWLock(true); }
} force_fallback_before_any_test;

TEST(SRWLockFallback, EveryLockUsesCriticalSectionsOnceChosen) {
  EXPECT_EQ(SRWLockBinding(), TSRWLockBinding::CriticalSection);
  EXPECT_FALSE(BindSRWLock(false));  // the choice never changes
  EXPECT_EQ(SRWLockBinding(), TSRWLockBinding::CriticalSection);
}

TEST(SRWLockFallback, SharedHoldersExcludeEachOther) {
  TSRWLock lock;
  lock.Initialize();
  EXPECT_NE(lock.FHandle, nullptr);
  lock.AcquireShared();
  bool taken = true;
  std::thread([&] { taken = lock.TryAcquireShared(); }).join();
  EXPECT_FALSE(taken);
  lock.ReleaseShared();
  std::thread([&] {
    taken = lock.TryAcquireExclusive();
    if (taken) lock.ReleaseExclusive();
  }).join();
  EXPECT_TRUE(taken);
  lock.Finalize();
  EXPECT_EQ(lock.FHandle, nullptr);
}

}  // namespace
}  // namespace fw
