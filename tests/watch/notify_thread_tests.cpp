/*
 * Feeds TNotifyThread change, error and progress records through its Signal calls and checks that
 * its handlers receive them on a thread of their own, in the order signalled. SignalAbort followed
 * by WaitFor ends the thread. The tests show that records queued before the abort are still
 * delivered, that a handler that throws does not stop later deliveries, and that an abort is seen
 * while records keep arriving. Log collects each delivery under a mutex together with the calling
 * thread's id, because the handlers run off the test thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "watch/notify_thread.h"

namespace fw {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<std::string> items;
  std::vector<std::thread::id> threads;
  void Add(std::string s) {
    std::lock_guard lock(mutex);
    items.push_back(std::move(s));
    // The thread id is kept so the test can check that delivery never happens on the test's own
    // thread.
    threads.push_back(std::this_thread::get_id());
  }
  std::size_t Size() {
    std::lock_guard lock(mutex);
    return items.size();
  }
};

std::string Utf8(const std::u16string& s) {
  // Each UTF-16 unit is narrowed to a char, which keeps the text only for the ASCII names these
  // tests use.
  return std::string(s.begin(), s.end());
}

TEST(NotifyThread, DeliversChangesAndErrorsInQueueOrderOnItsOwnThread) {
  Log log;
  auto* t = new TNotifyThread(
      [&](std::int32_t code, std::u16string name, std::uint8_t flags) {
        // Flags are printed after "/" only when they are nonzero, so a plain change shows as its
        // code and name alone.
        log.Add(std::to_string(code) + Utf8(name) + (flags ? "/" + std::to_string(flags) : ""));
      },
      [&](std::int32_t code, std::u16string text) {
        log.Add("E" + std::to_string(code) + Utf8(text));
      });
  // cfInferred | cfFolder prints as "/3" in the expectation below.
  t->SignalNotify(NewNotifyRecord(1, u"a", 1, cfInferred | cfFolder));
  // Error records go to the second handler with an "E" prefix, yet they keep their place between
  // the two changes.
  t->SignalError(NewNotifyRecord(1022, std::u16string(u"lost")));
  t->SignalNotify(NewNotifyRecord(2, std::u16string(u"b")));
  t->SignalAbort();
  ASSERT_TRUE(t->WaitFor(5000));
  EXPECT_EQ(log.items, (std::vector<std::string>{"1a/3", "E1022lost", "2b"}));
  for (auto id : log.threads)
    EXPECT_NE(id, std::this_thread::get_id());
  delete t;
}

TEST(NotifyThread, DeliversProgressReportsInQueueOrderWithTheChanges) {
  Log log;
  // No error handler is passed, and no error is signalled in this test.
  auto* t = new TNotifyThread([&](std::int32_t code, std::u16string name,
                                  std::uint8_t) { log.Add(std::to_string(code) + Utf8(name)); },
                              nullptr,
                              [&](const TWatchProgress& p) {
                                log.Add("P" + std::to_string(p.FoldersWatched) +
                                        (p.Complete ? "!" : "") + (p.Ended ? " ended" : ""));
                              });
  // Progress records are queued between changes and come out in that same position.
  t->SignalProgress(TWatchProgress({7, false}));
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"a")));
  t->SignalProgress(TWatchProgress({12, true}));
  // A count of -1 passes through unchanged and prints as "P-1!".
  t->SignalProgress(TWatchProgress({-1, true}));
  // The third field sets Ended, which prints as " ended".
  t->SignalProgress(TWatchProgress({0, false, true}));
  t->SignalAbort();
  ASSERT_TRUE(t->WaitFor(5000));
  EXPECT_EQ(log.items, (std::vector<std::string>{"P7", "1a", "P12!", "P-1!", "P0 ended"}));
  delete t;
}

TEST(NotifyThread, AbortWithRecordsQueuedDeliversThemAllFirst) {
  Log log;
  std::atomic<bool> release{false};
  auto* t = new TNotifyThread(
      [&](std::int32_t, std::u16string name, std::uint8_t) {
        while (!release)
          std::this_thread::yield();  // hold the first drain
        log.Add(Utf8(name));
      },
      nullptr);
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"1")));
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"2")));
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"3")));
  // The handler spins until release, so the abort is queued before any delivery has finished, and
  // all three records still reach the log.
  t->SignalAbort();
  release = true;
  ASSERT_TRUE(t->WaitFor(5000));
  EXPECT_EQ(log.items, (std::vector<std::string>{"1", "2", "3"}));
  delete t;
}

TEST(NotifyThread, AHandlerThatThrowsDoesNotStopDelivery) {
  Log log;
  auto* t = new TNotifyThread(
      [&](std::int32_t, std::u16string name, std::uint8_t) {
        log.Add(Utf8(name));
        // The name is logged before the throw, so "x" appears in the log and "y" after it shows
        // that delivery went on.
        if (name == u"x") throw std::runtime_error("handler failed");
      },
      nullptr);
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"x")));
  t->SignalNotify(NewNotifyRecord(1, std::u16string(u"y")));
  t->SignalAbort();
  ASSERT_TRUE(t->WaitFor(5000));
  EXPECT_EQ(log.items, (std::vector<std::string>{"x", "y"}));
  delete t;
}

// Records come faster than the handler takes them, so their event is set at every wait; the
// abort is still seen, and the thread ends once it has delivered what was queued then.
TEST(NotifyThread, AbortIsSeenWhileRecordsKeepComing) {
  std::atomic<long> delivered{0};
  auto* t = new TNotifyThread(
      [&](std::int32_t, std::u16string, std::uint8_t) {
        ++delivered;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      nullptr);
  std::atomic<bool> run{true};
  // Always some records waiting, but never so many that delivering what was queued at the
  // abort takes long where a sleep lasts a timer tick (Wine).
  std::thread producer([&] {
    long sent = 0;
    while (run) {
      // Sending stops while 50 records are ahead of the handler. At 1 ms or more per delivery,
      // that keeps the drain after the abort near 50 ms.
      if (sent - delivered < 50) {
        t->SignalNotify(NewNotifyRecord(1, std::u16string(u"x")));
        ++sent;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // Waits until 20 records have gone out, so the abort lands while the stream is running.
  for (int i = 0; i < 10000 && delivered < 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t->SignalAbort();
  // The result is kept and checked only after the producer is joined. A failing ASSERT here would
  // leave the producer thread joinable.
  const bool endedWhileRecordsCame = t->WaitFor(10000);
  run = false;
  producer.join();
  EXPECT_TRUE(endedWhileRecordsCame);
  // Calling WaitFor again after the thread has ended still returns true.
  ASSERT_TRUE(t->WaitFor(10000));
  delete t;  // releases what is still queued
}

}  // namespace
}  // namespace fw
