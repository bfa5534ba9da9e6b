#include "watch/notify_thread.h"

#include "platform/util_window.h"

namespace fw {

void DiscardWatchMessage(const TMessage& message) {
  if (message.Msg == kMsgWatchChange || message.Msg == kMsgWatchError) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the record's address.
    FreeNotifyRecord(reinterpret_cast<PNotifyRecord>(message.WParam));
  } else if (message.Msg == kMsgWatchProgress) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the report's address.
    delete reinterpret_cast<TWatchProgress*>(message.WParam);
  }
}

TNotifyThread::TNotifyThread(TNotifyWhoProc onNotify, TNotifyErrorProc onError,
                             TNotifyProgressProc onProgress)
    : FOnNotify(std::move(onNotify)),
      FOnError(std::move(onError)),
      FOnProgress(std::move(onProgress)) {
  Start();
}

namespace {
TNotifyWhoProc WithoutWho(TNotifyProc onNotify) {
  if (!onNotify) return nullptr;
  return [onNotify = std::move(onNotify)](std::int32_t action, std::u16string name,
                                          std::uint8_t flags, const TChangeWho&) {
    onNotify(action, std::move(name), flags);
  };
}
}  // namespace

TNotifyThread::TNotifyThread(TNotifyProc onNotify, TNotifyErrorProc onError,
                             TNotifyProgressProc onProgress)
    : TNotifyThread(WithoutWho(std::move(onNotify)), std::move(onError), std::move(onProgress)) {}

TNotifyThread::~TNotifyThread() {
  // Records left behind by a thread that was ended forcibly are still ours to release.
  TNotifyQueueEntry entry;
  while (FNotifyQueue.Dequeue(entry))
    FreeNotifyRecord(entry.Record);
}

void TNotifyThread::SignalNotify(PNotifyRecord value) {
  FNotifyQueue.Enqueue({value, TRecordKind::Change, {}});
  FNotifyEvent.Set();
}

void TNotifyThread::SignalError(PNotifyRecord value) {
  FNotifyQueue.Enqueue({value, TRecordKind::Error, {}});
  FNotifyEvent.Set();
}

void TNotifyThread::SignalProgress(const TWatchProgress& value) {
  FNotifyQueue.Enqueue({nullptr, TRecordKind::Progress, value});
  FNotifyEvent.Set();
}

void TNotifyThread::Drain(std::int64_t count) {
  TNotifyQueueEntry entry;
  for (; count > 0 && FNotifyQueue.Dequeue(entry); --count) {
    PNotifyRecord record = entry.Record;
    try {
      switch (entry.Kind) {
        case TRecordKind::Change:
          if (FOnNotify)
            FOnNotify(record->Code, std::u16string(record->AMsg), record->Flags, record->Who);
          break;
        case TRecordKind::Error:
          if (FOnError) FOnError(record->Code, std::u16string(record->AMsg));
          break;
        case TRecordKind::Progress:
          if (FOnProgress) FOnProgress(entry.Progress);
          break;
      }
    } catch (...) {
      // A handler's exception has nowhere to go on this thread; the next record is delivered.
    }
    FreeNotifyRecord(record);
  }
}

void TNotifyThread::Execute() {
  while (!Terminated()) {
    // While records keep coming their event is set at every wait: the abort must win.
    const TWakeReason woke = WaitForWorkOrAbort(FNotifyEvent, FAbortEvent);
    // Every wake-up delivers what is queued at this moment; a record queued later has set the
    // event again by its own Set. So a drain ends even while records keep coming.
    Drain(FNotifyQueue.Count());
    if (woke == TWakeReason::Abort) {
      Terminate();
      return;
    }
  }
}

}  // namespace fw
