/*
 * Checks TSRWLock under whichever binding the process chose. Exclusive holders block everyone, and
 * shared holders block writers but admit readers, except under the critical-section binding.
 * Exclusive sections keep a shared counter exact while four threads contend. Every try runs on a
 * fresh thread, so it shows what a second thread sees.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/srw_lock.h"

namespace fw {
namespace {

// Ties Initialize and Finalize to scope, so each test's lock is set up before use and torn down
// when the test ends.
struct Lock {
  TSRWLock lock;
  Lock() { lock.Initialize(); }
  ~Lock() { lock.Finalize(); }
};

// Try-acquisition from a second thread sees the holder's mode.
bool TryFromOtherThread(TSRWLock& lock, bool shared) {
  bool taken = false;
  std::thread([&] {
    taken = shared ? lock.TryAcquireShared() : lock.TryAcquireExclusive();
    // A successful try is released at once, so the caller's lock is left as it was.
    if (taken) shared ? lock.ReleaseShared() : lock.ReleaseExclusive();
  }).join();
  return taken;
}

TEST(SRWLock, ExclusiveHolderExcludesEveryone) {
  Lock l;
  l.lock.AcquireExclusive();
  EXPECT_FALSE(TryFromOtherThread(l.lock, true));
  EXPECT_FALSE(TryFromOtherThread(l.lock, false));
  l.lock.ReleaseExclusive();
  EXPECT_TRUE(TryFromOtherThread(l.lock, false));
}

TEST(SRWLock, SharedHoldersExcludeWritersAndShareWithReadersUnlessFallback) {
  Lock l;
  l.lock.AcquireShared();
  EXPECT_FALSE(TryFromOtherThread(l.lock, false));
  // In the critical-section fallback shared holders exclude each other too.
  EXPECT_EQ(TryFromOtherThread(l.lock, true), SRWLockBinding() != TSRWLockBinding::CriticalSection);
  l.lock.ReleaseShared();
}

TEST(SRWLock, CountsCorrectlyUnderContention) {
  Lock l;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        l.lock.AcquireExclusive();
        ++counter;
        l.lock.ReleaseExclusive();
      }
    });
  }
  for (auto& t : threads)
    t.join();
  // 4 threads × 50000 increments = 200000; a lost update would leave the counter lower.
  EXPECT_EQ(counter, 200000);
}

}  // namespace
}  // namespace fw
