// The system's change-entry layout (FILE_NOTIFY_INFORMATION): the Windows source receives it
// from ReadDirectoryChangesW and decodes it with DecodeNotifyBuffer; its size per entry is the
// measure of the component's BufferSize on every system. TNotifyEntryWriter writes the layout
// (tests and benchmarks make the system's batches with it).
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

#include "watch/change_batch.h"
#include "watch/notify_record.h"

namespace fw {

inline constexpr std::size_t kNotifyEntryHeader = 12;
// Bytes the read buffer holds per entry of the component's BufferSize: the header and room for
// 260 UTF-16 code units.
inline constexpr std::size_t kNotifyEntrySlot = 532;

constexpr std::size_t NotifyEntrySize(std::size_t nameUnits) {
  return (kNotifyEntryHeader + nameUnits * 2 + 3) & ~std::size_t{3};
}

// Appends each entry of a completed system batch to `into`, in buffer order, as a change of
// unknown kind (the system does not say whether a name is a folder). Reads nothing past `size`
// bytes: an entry that would reach beyond ends the batch. Entries whose action code is not one
// of the five kinds are skipped. Returns the number of entries read.
std::size_t DecodeNotifyBuffer(const void* buffer, std::size_t size, TChangeBatch& into);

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
