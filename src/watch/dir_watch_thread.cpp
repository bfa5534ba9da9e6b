// The parts of the worker that both platforms share: delivery of records and error reports.
#include <atomic>
#include <vector>

#include "platform/sys_error.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {
std::atomic<int> g_first_retry_ms{50};
std::atomic<int> g_max_retry_ms{1000};
}  // namespace

void TDirWatchThread::SetRetryDelaysForTesting(int firstMs, int maxMs) {
  g_first_retry_ms = firstMs;
  g_max_retry_ms = maxMs;
}

TFailurePacer NewWorkerPacer() {
  return {g_first_retry_ms, g_max_retry_ms};
}

bool TFailurePacer::Failed(std::int32_t code, const std::u16string& text) {
  const bool report = !failing_ || code != last_code_ || text != last_text_;
  failing_ = true;
  last_code_ = code;
  last_text_ = text;
  delay_ms_ = delay_ms_ == 0 ? first_ms_ : (delay_ms_ * 2 > max_ms_ ? max_ms_ : delay_ms_ * 2);
  return report;
}

TReadOutcome ClassifyCompletedRead(bool collected, std::uint32_t bytes, std::int32_t error) {
  if (!collected)
    return error == kErrorNotifyEnumDir ? TReadOutcome::ChangesLost : TReadOutcome::Failed;
  return bytes == 0 ? TReadOutcome::ChangesLost : TReadOutcome::Changes;
}

void TFailurePacer::Succeeded() {
  failing_ = false;
  delay_ms_ = 0;
}

void TDirWatchThread::ReportError(const std::u16string& Msg, std::int32_t Code) {
  if (Code == 0) Code = GetLastErrorCode();
  PNotifyRecord record = NewNotifyRecord(Code, Msg);
  if (FSignalType == stThreaded) {
    FNotifyThread->SignalError(record);
  } else if (!PostUtilMessage(FWndHandle, kMsgWatchError, reinterpret_cast<std::uintptr_t>(record),
                              0)) {
    FreeNotifyRecord(record);  // the window is gone: nobody will release it
  }
}

void TDirWatchThread::ReportProgress(const TWatchProgress& progress) {
  PNotifyRecord record = NewProgressRecord(progress);
  if (FSignalType == stThreaded) {
    FNotifyThread->SignalProgress(record);
  } else if (!PostUtilMessage(FWndHandle, kMsgWatchProgress,
                              reinterpret_cast<std::uintptr_t>(record), 0)) {
    FreeNotifyRecord(record);
  }
}

void TDirWatchThread::DeliverEntries(const void* buffer, std::size_t bytes) {
  if (FSignalType == stThreaded) {
    DecodeNotifyBuffer(buffer, bytes, [this](PNotifyRecord r) { FNotifyThread->SignalNotify(r); });
    return;
  }
  // One post per record, in buffer order; handed over as one batch where the platform can.
  thread_local std::vector<TMessage> batch;
  batch.clear();
  DecodeNotifyBuffer(buffer, bytes, [](PNotifyRecord r) {
    batch.push_back({kMsgWatchChange, reinterpret_cast<std::uintptr_t>(r), 0, 0});
  });
  const std::size_t posted = PostUtilMessages(FWndHandle, batch.data(), batch.size());
  for (std::size_t i = posted; i < batch.size(); ++i)
    DiscardWatchMessage(batch[i]);
}

}  // namespace fw
