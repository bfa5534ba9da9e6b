/*
 * Checks util windows driven by TMessageLoop. Posts from another thread, single or batched, reach
 * the handler on the loop's thread in the order they were posted. Quit stops Run partway through a
 * queue. Destroying a window hands its waiting messages to a discard callback and refuses later
 * posts, and a handler that runs a nested loop still receives the rest.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "platform/util_window.h"

namespace fw {
namespace {

constexpr std::uint32_t kTestMessage = 0x0400 + 200;

// Records the WParam of each test message and the thread that handled it, then calls onValue,
// which tests use to act from inside the handler. Every other message is ignored.
struct Receiver {
  std::vector<std::uintptr_t> values;
  std::vector<std::thread::id> threads;
  std::function<void(std::uintptr_t)> onValue;

  static void Handle(void* self, TMessage& m) {
    auto* r = static_cast<Receiver*>(self);
    if (m.Msg != kTestMessage) return;
    r->values.push_back(m.WParam);
    r->threads.push_back(std::this_thread::get_id());
    if (r->onValue) r->onValue(m.WParam);
  }
  // The method carries this pointer, so the Receiver must outlive its window.
  TWndMethod Method() { return {&Receiver::Handle, this}; }
};

TEST(UtilWindow, DeliversPostsFromAnotherThreadOnTheOwnerThreadInOrder) {
  TMessageLoop loop;
  Receiver r;
  const TWindowHandle w = CreateUtilWindow(r.Method());
  std::thread poster([w] {
    for (std::uintptr_t i = 1; i <= 2000; ++i)
      ASSERT_TRUE(PostUtilMessage(w, kTestMessage, i, 0));
  });
  // The poster is joined before the loop runs, so all 2000 messages wait in the queue and only the
  // loop on this thread delivers them.
  poster.join();
  ASSERT_TRUE(loop.RunUntil([&] { return r.values.size() == 2000; }, 10000));
  for (std::uintptr_t i = 0; i < 2000; ++i)
    ASSERT_EQ(r.values[i], i + 1);
  for (auto id : r.threads)
    ASSERT_EQ(id, std::this_thread::get_id());
  DestroyUtilWindow(w);
}

TEST(UtilWindow, BatchPostKeepsOrder) {
  TMessageLoop loop;
  Receiver r;
  const TWindowHandle w = CreateUtilWindow(r.Method());
  std::vector<TMessage> batch;
  for (std::uintptr_t i = 1; i <= 5; ++i)
    batch.push_back({kTestMessage, i, 0, 0});
  // PostUtilMessages returns how many messages it queued, here all five.
  EXPECT_EQ(PostUtilMessages(w, batch.data(), batch.size()), 5u);
  ASSERT_TRUE(loop.RunUntil([&] { return r.values.size() == 5; }, 5000));
  EXPECT_EQ(r.values, (std::vector<std::uintptr_t>{1, 2, 3, 4, 5}));
  DestroyUtilWindow(w);
}

// A stop asked for while a long queue waits ends Run before the rest of the queue (as Ctrl+C
// does while a burst of changes is being handled).
TEST(UtilWindow, QuitEndsRunInTheMiddleOfALongQueue) {
  TMessageLoop loop;
  Receiver r;
  const TWindowHandle w = CreateUtilWindow(r.Method());
  constexpr std::uintptr_t kWaiting = 5000;
  for (std::uintptr_t i = 1; i <= kWaiting; ++i)
    ASSERT_TRUE(PostUtilMessage(w, kTestMessage, i, 0));
  r.onValue = [&](std::uintptr_t value) {
    // Quit is asked for inside the first handler, and the 1 ms sleep makes the other 4999
    // deliveries slow. Run ending before all 5000 shows that the stop is honoured between
    // messages.
    if (value == 1) loop.Quit();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow handler
  };
  loop.Run();
  EXPECT_GE(r.values.size(), 1u);
  EXPECT_LT(r.values.size(), kWaiting);
  DestroyUtilWindow(w);
}

// This is global because Discard is a plain function and gets no context pointer.
std::vector<std::uintptr_t> g_discarded;
void Discard(const TMessage& m) {
  if (m.Msg == kTestMessage) g_discarded.push_back(m.WParam);
}

TEST(UtilWindow, NothingIsDeliveredAfterDestroyAndWhatWaitedIsHandedToDiscard) {
  TMessageLoop loop;
  Receiver r;
  g_discarded.clear();
  const TWindowHandle w = CreateUtilWindow(r.Method());
  for (std::uintptr_t i = 1; i <= 3; ++i)
    PostUtilMessage(w, kTestMessage, i, 0);
  // Destroying with Discard hands the three undelivered messages back in order, and the handler
  // never sees them.
  DestroyUtilWindow(w, &Discard);
  loop.RunFor(100);
  EXPECT_TRUE(r.values.empty());
  EXPECT_EQ(g_discarded, (std::vector<std::uintptr_t>{1, 2, 3}));
  // The handle is dead after the destroy, so a later post fails.
  EXPECT_FALSE(PostUtilMessage(w, kTestMessage, 4, 0));
}

TEST(UtilWindow, CountsWindowsAndDestroyingZeroDoesNothing) {
  // The count is compared with its value before, since other windows may already exist.
  const int before = UtilWindowCount();
  Receiver r;
  const TWindowHandle a = CreateUtilWindow(r.Method());
  const TWindowHandle b = CreateUtilWindow(r.Method());
  EXPECT_NE(a, b);
  EXPECT_EQ(UtilWindowCount(), before + 2);
  DestroyUtilWindow(a);
  EXPECT_EQ(UtilWindowCount(), before + 1);
  DestroyUtilWindow(0);
  EXPECT_EQ(UtilWindowCount(), before + 1);
  DestroyUtilWindow(b);
  EXPECT_EQ(UtilWindowCount(), before);
}

// A handler that runs a modal loop (a message box) still sees the next messages delivered.
TEST(UtilWindow, MessagesKeepArrivingInsideANestedLoop) {
  TMessageLoop loop;
  Receiver r;
  const TWindowHandle w = CreateUtilWindow(r.Method());
  bool nestedSawTheRest = false;
  r.onValue = [&](std::uintptr_t v) {
    if (v != 1) return;
    // The nested RunUntil runs inside the handler for message 1 and must deliver messages 2 and 3
    // there, so the outer loop finds all three already handled.
    nestedSawTheRest = loop.RunUntil([&] { return r.values.size() == 3; }, 5000);
  };
  for (std::uintptr_t i = 1; i <= 3; ++i)
    PostUtilMessage(w, kTestMessage, i, 0);
  ASSERT_TRUE(loop.RunUntil([&] { return r.values.size() == 3; }, 5000));
  EXPECT_TRUE(nestedSawTheRest);
  EXPECT_EQ(r.values, (std::vector<std::uintptr_t>{1, 2, 3}));
  DestroyUtilWindow(w);
}

}  // namespace
}  // namespace fw
