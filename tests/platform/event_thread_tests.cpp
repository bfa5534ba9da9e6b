/*
 * Checks the event and thread wrappers. WaitForAnyEvent returns the index of the first set event
 * in list order and resets only that one, and WaitForWorkOrAbort prefers abort while leaving work
 * set. A TThread reports through WaitFor whether Execute has returned, and this also holds when
 * Execute throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/event.h"
#include "platform/thread.h"

namespace fw {
namespace {

TEST(Event, WaitReturnsTheSetEventAndResetsIt) {
  TEvent a, b;
  b.Set();
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, 1000), 1);
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, 0), kWaitTimeout);  // auto-reset
}

TEST(Event, FirstInListOrderWinsWhenSeveralAreSet) {
  TEvent a, b;
  a.Set();
  b.Set();
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, 1000), 0);
  EXPECT_EQ(WaitForAnyEvent({&a, &b}, 1000), 1);
}

TEST(Event, AbortWinsOverWorkWhenBothAreSet) {
  TEvent work, abort;
  work.Set();
  abort.Set();
  EXPECT_EQ(WaitForWorkOrAbort(work, abort), TWakeReason::Abort);
  EXPECT_EQ(WaitForWorkOrAbort(work, abort), TWakeReason::Work);  // the work was left set
  abort.Set();
  EXPECT_EQ(WaitForWorkOrAbort(work, abort), TWakeReason::Abort);
}

TEST(Event, SetFromAnotherThreadWakesTheWaiter) {
  TEvent e;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.Set();
  });
  EXPECT_EQ(WaitForAnyEvent({&e}, 5000), 0);
  setter.join();
}

class Sleeper final : public TThread {
 public:
  explicit Sleeper(int ms) : ms_(ms) {}
  std::atomic<bool> ran{false};

 protected:
  // Sleeps in 1 ms steps so that Terminate is noticed within about a millisecond instead of after
  // the whole delay.
  void Execute() override {
    ran = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms_);
    while (!Terminated() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  int ms_;
};

TEST(Thread, WaitForReportsWhetherTheThreadEnded) {
  Sleeper t(10000);
  t.Start();
  // 20 ms is far below the 10000 ms sleep, so WaitFor must time out and return false.
  EXPECT_FALSE(t.WaitFor(20));
  t.Terminate();
  EXPECT_TRUE(t.WaitFor(5000));
  EXPECT_TRUE(t.ran);
}

class Thrower final : public TThread {
 protected:
  void Execute() override { throw 42; }
};

TEST(Thread, AnExceptionLeavingExecuteEndsOnlyTheThread) {
  Thrower t;
  t.Start();
  // WaitFor returning true shows that the thread counts as ended after the exception left Execute.
  EXPECT_TRUE(t.WaitFor(5000));
}

}  // namespace
}  // namespace fw
