#include "watch/notify_thread.h"

#include "platform/util_window.h"

namespace fw {

void DiscardWatchMessage(const TMessage& message) {
  if (message.Msg == kMsgWatchChange || message.Msg == kMsgWatchError) {
    FreeNotifyRecord(reinterpret_cast<PNotifyRecord>(message.WParam));
  }
}

TNotifyThread::TNotifyThread(TNotifyProc onNotify, TNotifyErrorProc onError)
    : FOnNotify(std::move(onNotify)), FOnError(std::move(onError)) {
  Start();
}

TNotifyThread::~TNotifyThread() {
  // Records left behind by a thread that was ended forcibly are still ours to release.
  TNotifyQueueEntry entry;
  while (FNotifyQueue.Dequeue(entry))
    FreeNotifyRecord(entry.Record);
}

void TNotifyThread::SignalNotify(PNotifyRecord value) {
  FNotifyQueue.Enqueue({value, false});
  FNotifyEvent.Set();
}

void TNotifyThread::SignalError(PNotifyRecord value) {
  FNotifyQueue.Enqueue({value, true});
  FNotifyEvent.Set();
}

void TNotifyThread::Drain() {
  TNotifyQueueEntry entry;
  while (FNotifyQueue.Dequeue(entry)) {
    PNotifyRecord record = entry.Record;
    try {
      if (entry.IsError) {
        if (FOnError) FOnError(record->Code, std::u16string(record->AMsg));
      } else if (FOnNotify) {
        FOnNotify(record->Code, std::u16string(record->AMsg));
      }
    } catch (...) {
      // A handler's exception has nowhere to go on this thread; the next record is delivered.
    }
    FreeNotifyRecord(record);
  }
}

void TNotifyThread::Execute() {
  while (!Terminated()) {
    const int woke = WaitForAnyEvent({&FNotifyEvent, &FAbortEvent}, kWaitInfinite);
    // Every wake-up empties the queue: a record queued during the drain is either taken by it
    // or signalled again by its own Set.
    Drain();
    if (woke != 0) {
      Terminate();
      return;
    }
  }
}

}  // namespace fw
