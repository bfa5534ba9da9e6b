/*
 * Exercises TThreadSafeQueue, a first-in first-out queue whose constructor takes a pool size and
 * whether to pool. It exposes Count for queued values, PoolCount for spare items and ItemsCreated.
 * Dequeue on an empty queue returns false and resets its output to the default value. With pooling
 * on, dequeued items return to the pool, and a burst beyond the pool grows it for good. With
 * pooling off, each enqueue in the test creates a new item. The file also checks the text layout
 * of notify records and the bounds of action ordinals.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "watch/notify_record.h"
#include "watch/thread_safe_queue.h"

namespace fw {
namespace {

TEST(ThreadSafeQueue, DequeueOnEmptyReturnsFalseAndDefaultAndStaysUsable) {
  TThreadSafeQueue<int*> q(0, true);
  int x = 1;
  int* out = &x;
  EXPECT_FALSE(q.Dequeue(out));
  // On failure the output is reset to the default value and not left pointing at x.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(q.Count(), 0);
  q.Enqueue(&x);
  EXPECT_TRUE(q.Dequeue(out));
  EXPECT_EQ(out, &x);
}

TEST(ThreadSafeQueue, ComesOutFirstInFirstOutAndCountsOnlyQueuedValues) {
  TThreadSafeQueue<int> q(10, true);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.PoolCount(), 10);
  for (int i = 1; i <= 3; ++i)
    q.Enqueue(i);
  EXPECT_EQ(q.Count(), 3);
  int v;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(q.Dequeue(v));
    EXPECT_EQ(v, i);
  }
  // After the last value the tail is the head again: the next value comes out next.
  q.Enqueue(7);
  ASSERT_TRUE(q.Dequeue(v));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(q.Count(), 0);
}

// With a pool of zero, the first Enqueue creates one item. Dequeue returns it to the pool
// (PoolCount 1), and the next Enqueue reuses it (created stays 1, pool 0).
TEST(ThreadSafeQueue, PoolOfZeroCreatesOneItemAndReusesIt) {
  TThreadSafeQueue<int> q(0, true);
  q.Enqueue(1);
  EXPECT_EQ(q.ItemsCreated(), 1);
  int v;
  q.Dequeue(v);
  EXPECT_EQ(q.PoolCount(), 1);
  q.Enqueue(2);
  EXPECT_EQ(q.ItemsCreated(), 1);
  EXPECT_EQ(q.PoolCount(), 0);
}

TEST(ThreadSafeQueue, WithoutPoolEveryEnqueueCreatesAnItem) {
  TThreadSafeQueue<int> q(100, false);
  EXPECT_EQ(q.PoolCount(), 0);
  int v;
  for (int i = 0; i < 3; ++i) {
    q.Enqueue(i);
    q.Dequeue(v);
  }
  EXPECT_EQ(q.ItemsCreated(), 3);
  EXPECT_EQ(q.PoolCount(), 0);
}

TEST(ThreadSafeQueue, BurstBeyondThePoolCreatesItemsThatStayInIt) {
  TThreadSafeQueue<int> q(5000, true);
  // Items made for the pool at construction count in ItemsCreated. The 5001st enqueue creates one
  // more, and after draining all 5001 items sit in the pool.
  EXPECT_EQ(q.ItemsCreated(), 5000);
  for (int i = 0; i < 5001; ++i)
    q.Enqueue(i);
  EXPECT_EQ(q.ItemsCreated(), 5001);
  EXPECT_EQ(q.Count(), 5001);
  int v;
  while (q.Dequeue(v)) {
  }
  EXPECT_EQ(q.PoolCount(), 5001);
}

TEST(ThreadSafeQueue, ConcurrentProducersKeepEachOnesOrderAndLoseNothing) {
  TThreadSafeQueue<int> q(16, true);
  constexpr int kPerProducer = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i)
        q.Enqueue(p * kPerProducer + i);
    });
  }
  std::vector<int> last(2, -1);
  int taken = 0;
  std::thread consumer([&] {
    int v;
    while (taken < 2 * kPerProducer) {
      if (!q.Dequeue(v)) continue;
      // Producer p sends values from p * 20000 upward, so for example 20005 / 20000 = 1 names
      // producer 1, and each producer's values must keep rising.
      const auto p = static_cast<std::size_t>(v / kPerProducer);
      // A failed ASSERT returns from this lambda only, and the count check after the joins then
      // reports the shortfall.
      ASSERT_GT(v, last[p]);
      last[p] = v;
      ++taken;
    }
  });
  for (auto& t : producers)
    t.join();
  consumer.join();
  EXPECT_EQ(taken, 2 * kPerProducer);
  EXPECT_EQ(q.Count(), 0);
}

TEST(NotifyRecord, TextHoldsTheNameAndOneZeroCodeUnit) {
  PNotifyRecord r = NewNotifyRecord(kFileActionAdded, std::u16string(u"abc.txt"));
  EXPECT_EQ(r->Code, 1);
  EXPECT_EQ(std::u16string(r->AMsg), u"abc.txt");
  EXPECT_EQ(r->AMsg[7], 0);  // 7 characters: 14 bytes of name and a zero code unit
  FreeNotifyRecord(r);
}

TEST(WatchActions, OrdinalsOutsideTheSetAreNeverMembers) {
  const TWatchActions all = TWatchActions::All();
  // 0x1F holds one bit for each ordinal from 0 to 4.
  EXPECT_EQ(all.Bits, 0x1F);
  EXPECT_TRUE(all.HasOrdinal(4));
  EXPECT_FALSE(all.HasOrdinal(5));
  EXPECT_FALSE(all.HasOrdinal(-1));
  // Even with eight bits set, ordinal 8 is not a member, so ordinals out of range are refused
  // rather than shifted into a bit.
  EXPECT_FALSE(TWatchActions{0xFF}.HasOrdinal(8));
  EXPECT_EQ(WatchActionName(waRenamedOld), u"waRenamedOld");
}

}  // namespace
}  // namespace fw
