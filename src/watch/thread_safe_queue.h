// An unbounded first-in first-out queue for any number of threads, with a pool of recycled
// list items. Each of its two lists has a lock of its own, and no operation holds both, so no
// lock order can deadlock. The queue does not own the values it carries.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/srw_lock.h"

namespace fw {

template <class T>
class TQueueItem {
 public:
  TQueueItem* Next = nullptr;
  T Data{};
};

// A singly linked list behind a dummy head, with its own lock. Invariants: Head is never null,
// following Next from Head reaches Tail, Tail->Next is null, Count is the number of items after
// Head, and Count is 0 exactly when Tail is Head.
template <class T>
class TQueueControl {
 public:
  TQueueItem<T>* Head;
  TQueueItem<T>* Tail;
  TSRWLock Lock;
  std::int64_t Count = 0;

  TQueueControl() : Head(new TQueueItem<T>), Tail(Head) { Lock.Initialize(); }
  ~TQueueControl() {
    Lock.Finalize();
    delete Head;
  }
  TQueueControl(const TQueueControl&) = delete;
  TQueueControl& operator=(const TQueueControl&) = delete;

  // The item's Next is already null.
  void Append(TQueueItem<T>* item) {
    Lock.AcquireExclusive();
    Tail->Next = item;
    Tail = item;
    ++Count;
    Lock.ReleaseExclusive();
  }

  // The first real item, or null when the list is empty.
  TQueueItem<T>* TakeFirst() {
    TQueueItem<T>* item = nullptr;
    Lock.AcquireExclusive();
    if (Count > 0) {
      item = Head->Next;
      Head->Next = item->Next;
      --Count;
      if (Count == 0) Tail = Head;
    }
    Lock.ReleaseExclusive();
    return item;
  }
};

template <class T>
class TThreadSafeQueue {
 public:
  // With useDeleted, dequeued items return to a pool that starts with initialSize items and
  // serves later enqueues; without it every enqueue creates an item and every dequeue frees it.
  TThreadSafeQueue(int initialSize, bool useDeleted)
      : FQueue(new TQueueControl<T>), FUseDeleted(useDeleted) {
    if (!FUseDeleted) return;
    FDeleted = new TQueueControl<T>;
    for (int i = 0; i < initialSize; ++i)
      FDeleted->Append(NewItem());
  }

  // Only once no other thread uses the queue. Values still queued are not released.
  ~TThreadSafeQueue() {
    if (FUseDeleted) FreeAll(FDeleted);
    FreeAll(FQueue);
  }
  TThreadSafeQueue(const TThreadSafeQueue&) = delete;
  TThreadSafeQueue& operator=(const TThreadSafeQueue&) = delete;

  void Enqueue(const T& value) {
    TQueueItem<T>* item = FUseDeleted ? FDeleted->TakeFirst() : nullptr;
    if (item == nullptr) item = NewItem();
    item->Next = nullptr;
    item->Data = T{};
    item->Data = value;
    FQueue->Append(item);
  }

  // Takes the first value; false (and the default value) when the queue is empty.
  bool Dequeue(T& value) {
    TQueueItem<T>* item = FQueue->TakeFirst();
    value = T{};
    if (item == nullptr) return false;
    value = item->Data;
    item->Data = T{};
    if (FUseDeleted) {
      item->Next = nullptr;
      FDeleted->Append(item);
    } else {
      delete item;
    }
    return true;
  }

  // Queued values; pool items are not counted.
  std::int64_t Count() const {
    FQueue->Lock.AcquireShared();
    const std::int64_t count = FQueue->Count;
    FQueue->Lock.ReleaseShared();
    return count;
  }

  // Items in the pool (0 without one); for tests and diagnostics.
  std::int64_t PoolCount() const {
    if (!FUseDeleted) return 0;
    FDeleted->Lock.AcquireShared();
    const std::int64_t count = FDeleted->Count;
    FDeleted->Lock.ReleaseShared();
    return count;
  }
  // List items this queue has created so far, besides the two dummy heads.
  std::int64_t ItemsCreated() const { return items_created_.load(std::memory_order_relaxed); }

 private:
  TQueueItem<T>* NewItem() {
    items_created_.fetch_add(1, std::memory_order_relaxed);
    return new TQueueItem<T>;
  }
  static void FreeAll(TQueueControl<T>* list) {
    while (TQueueItem<T>* item = list->TakeFirst()) {
      item->Data = T{};
      delete item;
    }
    delete list;
  }

  TQueueControl<T>* FQueue;
  TQueueControl<T>* FDeleted = nullptr;
  bool FUseDeleted;
  std::atomic<std::int64_t> items_created_{0};
};

}  // namespace fw
