// The two delivery channels of a watch, and the notify thread of the threaded one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/event.h"
#include "platform/thread.h"
#include "platform/util_window.h"
#include "watch/notify_record.h"
#include "watch/thread_safe_queue.h"

namespace fw {

enum TSignalType : std::uint8_t {
  stMessages = 0,  // posted to a utility window of the thread that started the watch
  stThreaded = 1,  // queued on a notify thread, which runs the handlers itself
};

// Messages of the stMessages channel: WParam is the record, LParam is 0.
inline constexpr std::uint32_t kWmUser = 0x0400;
inline constexpr std::uint32_t kMsgWatchError = kWmUser + 137;   // 1161
inline constexpr std::uint32_t kMsgWatchChange = kWmUser + 138;  // 1162
// Progress goes as its own small message: WParam is a TWatchProgress allocated with new.
inline constexpr std::uint32_t kMsgWatchProgress = kWmUser + 139;  // 1163

// Releases what a watch message carries (for messages never delivered).
void DiscardWatchMessage(const TMessage& message);

using TNotifyProc =
    std::function<void(std::int32_t Action, std::u16string FileName, std::uint8_t Flags)>;
// The same with who made the change, where the system said.
using TNotifyWhoProc = std::function<void(std::int32_t Action, std::u16string FileName,
                                          std::uint8_t Flags, const TChangeWho& Who)>;
using TNotifyErrorProc = std::function<void(std::int32_t Code, std::u16string Message)>;
using TNotifyProgressProc = std::function<void(const TWatchProgress& Progress)>;

// What the notify thread's queue carries: a change or an error report (a record), or a
// progress report (a value).
enum class TRecordKind : std::uint8_t { Change, Error, Progress };
struct TNotifyQueueEntry {
  PNotifyRecord Record = nullptr;
  TRecordKind Kind = TRecordKind::Change;
  TWatchProgress Progress;
};

// Takes records off its queue and runs the owner's callbacks on its own thread, in queue
// order. After SignalAbort it delivers what is queued and ends.
class TNotifyThread final : public TThread {
 public:
  // Creates the queue (pool of 5000 items) and the two events, then starts the thread.
  TNotifyThread(TNotifyWhoProc onNotify, TNotifyErrorProc onError,
                TNotifyProgressProc onProgress = nullptr);
  TNotifyThread(TNotifyProc onNotify, TNotifyErrorProc onError,
                TNotifyProgressProc onProgress = nullptr);
  ~TNotifyThread() override;

  // Worker thread: queue a change record, then wake the thread.
  void SignalNotify(PNotifyRecord value);
  // Worker thread: queue an error record, then wake the thread.
  void SignalError(PNotifyRecord value);
  // Worker thread: queue a progress report, then wake the thread.
  void SignalProgress(const TWatchProgress& value);
  // Any thread: ends the thread once it has delivered what is queued.
  void SignalAbort() { FAbortEvent.Set(); }

 protected:
  void Execute() override;

 private:
  // Delivers at most `count` records, in queue order.
  void Drain(std::int64_t count);

  TNotifyWhoProc FOnNotify;
  TNotifyErrorProc FOnError;
  TNotifyProgressProc FOnProgress;
  TThreadSafeQueue<TNotifyQueueEntry> FNotifyQueue{5000, true};
  TEvent FNotifyEvent;
  TEvent FAbortEvent;
};

}  // namespace fw
