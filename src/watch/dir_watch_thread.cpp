// The parts of the worker that both platforms share: delivery of records and error reports.
#include <atomic>
#include <vector>

#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {
std::atomic<int> g_first_retry_ms{50};
std::atomic<int> g_max_retry_ms{1000};
}  // namespace

std::u16string OpenFolderErrorText(const std::u16string& directory, std::int32_t code,
                                   const std::u16string& words) {
  std::u16string text = u"Error trying to create file handle for \"" + directory +
                        u"\". Error code: " + IntToU16(code);
  if (!words.empty()) text += u" (" + words + u")";
  return text;
}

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
  // Reported first, as always; what was lost is looked for once the worker can.
  if (Code == kErrorNotifyEnumDir && FRecovery) FRecovery->NoteLost();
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
  thread_local std::vector<PNotifyRecord> records;
  records.clear();
  DecodeNotifyBuffer(buffer, bytes, [](PNotifyRecord r) { records.push_back(r); });
  if (FRecovery) FRecovery->Follow(records);
  PostRecords(records);
}

void TDirWatchThread::PostRecords(std::vector<PNotifyRecord>& records) {
  if (FSignalType == stThreaded) {
    for (PNotifyRecord r : records)
      FNotifyThread->SignalNotify(r);
    records.clear();
    return;
  }
  // One post per record, in order; handed over as one batch where the platform can.
  thread_local std::vector<TMessage> batch;
  batch.clear();
  for (PNotifyRecord r : records)
    batch.push_back({kMsgWatchChange, reinterpret_cast<std::uintptr_t>(r), 0, 0});
  records.clear();
  const std::size_t posted = PostUtilMessages(FWndHandle, batch.data(), batch.size());
  for (std::size_t i = posted; i < batch.size(); ++i)
    DiscardWatchMessage(batch[i]);
}

namespace {
// Found changes go out in batches of this many records.
constexpr std::size_t kInferredBatch = 4096;
}  // namespace

void TDirWatchThread::BuildSnapshot() {
  if (!FRecovery) return;
  std::vector<PNotifyRecord> found;
  auto emit = [&](std::int32_t action, std::u16string_view name) {
    found.push_back(NewNotifyRecord(action, name.data(), name.size()));
    if (found.size() >= kInferredBatch) PostRecords(found);
  };
  if (!FRecovery->Build(emit, [this] { return FAbortRequested.load(); })) {
    FRecovery.reset();  // no snapshot: the worker watches as it did without one
  }
  PostRecords(found);
}

void TDirWatchThread::RescanIfNeeded() {
  if (!FRecovery || !FRecovery->RescanNeeded()) return;
  std::vector<PNotifyRecord> found;
  auto emit = [&](std::int32_t action, std::u16string_view name) {
    found.push_back(NewNotifyRecord(action, name.data(), name.size()));
    if (found.size() >= kInferredBatch) PostRecords(found);
  };
  FRecovery->Rescan(emit, [this] { return FAbortRequested.load(); });
  PostRecords(found);
}

}  // namespace fw
