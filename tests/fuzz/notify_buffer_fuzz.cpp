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
  TChangeBatch any;
  DecodeNotifyBuffer(buffer.get(), size, any);
  for (std::size_t k = 0; k < any.Size(); ++k)
    FW_FUZZ_CHECK(ActionCode(any[k].Action) >= 1 && ActionCode(any[k].Action) <= 5);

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
  TChangeBatch batch;
  DecodeNotifyBuffer(aligned.data(), writer.Size(), batch);
  FW_FUZZ_CHECK(batch.Size() == names.size());
  for (std::size_t i = 0; i < batch.Size(); ++i) {
    FW_FUZZ_CHECK(ActionCode(batch[i].Action) == static_cast<std::int32_t>(i % 5 + 1));
    FW_FUZZ_CHECK(batch[i].Name == names[i]);
  }
  return 0;
}

}  // namespace fw::fuzz
