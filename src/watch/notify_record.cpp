/*
 * Allocates and releases the records the worker hands to a consumer, and gives the declared names
 * of the change kinds.
 */
#include "watch/notify_record.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw {

PNotifyRecord NewNotifyRecord(std::int32_t code, const char16_t* text, std::size_t length,
                              std::uint8_t flags) {
  return NewNotifyRecordFromBytes(code, text, length, flags);
}

PNotifyRecord NewNotifyRecordFromBytes(std::int32_t code, const void* text, std::size_t length,
                                       std::uint8_t flags) {
  auto* record = new TNotifyRecord;
  record->Code = code;
  record->Flags = flags;
  // The block has one unit more than `length` for the terminating zero, so a length of 0 still
  // gives an empty zero-terminated text; memcpy copies bytes, which lets the source sit at any
  // alignment.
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
  // A value outside the five kinds gives an empty name.
  return u"";
}

}  // namespace fw
