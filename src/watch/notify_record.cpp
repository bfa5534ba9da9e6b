#include "watch/notify_record.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw {

PNotifyRecord NewNotifyRecord(std::int32_t code, const char16_t* text, std::size_t length) {
  return NewNotifyRecordFromBytes(code, text, length);
}

PNotifyRecord NewNotifyRecordFromBytes(std::int32_t code, const void* text, std::size_t length) {
  auto* record = new TNotifyRecord;
  record->Code = code;
  record->AMsg = new char16_t[length + 1];
  if (length > 0) std::memcpy(record->AMsg, text, length * sizeof(char16_t));
  record->AMsg[length] = 0;
  return record;
}

void FreeNotifyRecord(PNotifyRecord record) {
  if (record == nullptr) return;
  delete[] record->AMsg;
  delete record;
}

PNotifyRecord NewProgressRecord(const TWatchProgress& progress) {
  const std::int64_t folders = progress.FoldersWatched > INT32_MAX ? INT32_MAX
                               : progress.FoldersWatched < -1      ? -1
                                                                   : progress.FoldersWatched;
  return NewNotifyRecord(static_cast<std::int32_t>(folders),
                         progress.Ended      ? std::u16string(u"ended")
                         : progress.Complete ? std::u16string(u"complete")
                                             : std::u16string());
}

TWatchProgress ProgressOfRecord(const TNotifyRecord& record) {
  const std::u16string_view text = record.AMsg != nullptr ? record.AMsg : u"";
  return {record.Code, text == u"complete", text == u"ended"};
}

std::u16string WatchActionName(TWatchAction action) {
  switch (action) {
    case waAdded:
      return u"waAdded";
    case waRemoved:
      return u"waRemoved";
    case waModified:
      return u"waModified";
    case waRenamedOld:
      return u"waRenamedOld";
    case waRenamedNew:
      return u"waRenamedNew";
  }
  return u"";
}

}  // namespace fw
