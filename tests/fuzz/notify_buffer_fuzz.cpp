// The change-entry decoder: any bytes as a completed read (nothing read past them), and entries
// written by the writer come back as they were written.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_targets.h"
#include "watch/notify_buffer.h"

namespace fw::fuzz {

int FuzzNotifyBuffer(const std::uint8_t* data, std::size_t size) {
  // The bytes as a buffer of exactly their size.
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  DecodeNotifyBuffer(buffer.get(), size, [&](PNotifyRecord record) {
    FW_FUZZ_CHECK(record != nullptr);
    FreeNotifyRecord(record);
  });

  // The same bytes as names (split at 0xFF) with actions, through the writer and back.
  const auto parts = SplitInput(data, size, 64);
  std::vector<std::u16string> names;
  std::vector<std::uint8_t> aligned(4096 + 16);
  TNotifyEntryWriter writer(aligned.data(), 4096);
  for (const auto& part : parts) {
    std::u16string name(part.size() / 2, u'\0');
    std::memcpy(name.data(), part.data(), name.size() * 2);
    if (!writer.Append(static_cast<std::int32_t>(names.size() % 5 + 1), name)) break;
    names.push_back(std::move(name));
  }
  std::size_t i = 0;
  DecodeNotifyBuffer(aligned.data(), writer.Size(), [&](PNotifyRecord record) {
    FW_FUZZ_CHECK(i < names.size());
    FW_FUZZ_CHECK(record->Code == static_cast<std::int32_t>(i % 5 + 1));
    // The record's name is zero-terminated: a name ends at its first zero unit.
    const std::u16string_view written(names[i]);
    FW_FUZZ_CHECK(std::u16string_view(record->AMsg) == written.substr(0, written.find(u'\0')));
    FreeNotifyRecord(record);
    ++i;
  });
  FW_FUZZ_CHECK(i == names.size());
  return 0;
}

}  // namespace fw::fuzz
