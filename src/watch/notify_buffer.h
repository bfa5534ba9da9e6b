// The system's change-entry layout (FILE_NOTIFY_INFORMATION), shared by both platforms: the
// Windows worker receives it from ReadDirectoryChangesW, the Linux worker writes it itself, and
// both decode it with DecodeNotifyBuffer.
//
//   offset 0  NextEntryOffset  bytes to the next entry, 0 for the last one
//   offset 4  Action           the action code (1..5)
//   offset 8  FileNameLength   length of the name in bytes
//   offset 12 FileName         UTF-16, not zero-terminated
// Entries start on 4-byte boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "watch/notify_record.h"

namespace fw {

inline constexpr std::size_t kNotifyEntryHeader = 12;
// Bytes the read buffer holds per entry of the component's BufferSize: the header and room for
// 260 UTF-16 code units.
inline constexpr std::size_t kNotifyEntrySlot = 532;

constexpr std::size_t NotifyEntrySize(std::size_t nameUnits) {
  return (kNotifyEntryHeader + nameUnits * 2 + 3) & ~std::size_t{3};
}

// Turns each entry of a completed batch into a record, in buffer order, and hands it to
// deliver(PNotifyRecord). Reads nothing past `size` bytes: an entry that would reach beyond
// ends the batch. Returns the number of records delivered.
template <class Deliver>
std::size_t DecodeNotifyBuffer(const void* buffer, std::size_t size, Deliver&& deliver) {
  const auto* base = static_cast<const unsigned char*>(buffer);
  std::size_t offset = 0, count = 0;
  while (offset + kNotifyEntryHeader <= size) {
    std::uint32_t next, nameBytes;
    std::int32_t action;
    std::memcpy(&next, base + offset, 4);
    std::memcpy(&action, base + offset + 4, 4);
    std::memcpy(&nameBytes, base + offset + 8, 4);
    if (nameBytes > size - offset - kNotifyEntryHeader) break;
    const std::size_t units = nameBytes / 2;
    deliver(NewNotifyRecordFromBytes(action, base + offset + kNotifyEntryHeader, units));
    ++count;
    if (next == 0) break;
    offset += next;
  }
  return count;
}

// Writes entries into a buffer, chaining them as the system does.
class TNotifyEntryWriter {
 public:
  TNotifyEntryWriter(void* buffer, std::size_t capacity)
      : base_(static_cast<unsigned char*>(buffer)), capacity_(capacity) {}

  // Appends one entry; false, with the buffer unchanged, when it does not fit.
  bool Append(std::int32_t action, std::u16string_view name) {
    const std::size_t size = NotifyEntrySize(name.size());
    if (used_ + size > capacity_) return false;
    if (used_ > 0) {
      const auto next = static_cast<std::uint32_t>(used_ - last_);
      std::memcpy(base_ + last_, &next, 4);
    }
    unsigned char* entry = base_ + used_;
    const std::uint32_t zero = 0;
    const auto nameBytes = static_cast<std::uint32_t>(name.size() * 2);
    std::memcpy(entry, &zero, 4);
    std::memcpy(entry + 4, &action, 4);
    std::memcpy(entry + 8, &nameBytes, 4);
    if (nameBytes > 0) std::memcpy(entry + kNotifyEntryHeader, name.data(), nameBytes);
    last_ = used_;
    used_ += size;
    return true;
  }

  std::size_t Size() const { return used_; }
  bool Empty() const { return used_ == 0; }
  void Clear() { used_ = last_ = 0; }

 private:
  unsigned char* base_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t last_ = 0;
};

}  // namespace fw
