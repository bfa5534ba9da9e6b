/*
 * Appends changes to a batch by copying each name's UTF-16 units into one shared text block, and
 * decodes a system change buffer, entry by entry, into such a batch.
 */
#include "watch/change_batch.h"

#include <cstring>

#include "watch/notify_buffer.h"

namespace fw {

void TChangeBatch::AddUnits(TWatchAction action, std::uint8_t flags, const void* units,
                            std::size_t length, std::uint32_t root, const TChangeWho& who) {
  // Items keep an offset and a length rather than a pointer, so growing text_ later never
  // invalidates earlier items.
  const std::size_t offset = text_.size();
  text_.resize(offset + length);
  if (length > 0) std::memcpy(text_.data() + offset, units, length * sizeof(char16_t));
  items_.push_back({root, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length),
                    action, flags, who});
  entry_bytes_ += NotifyEntrySize(length);
}

std::size_t DecodeNotifyBuffer(const void* buffer, std::size_t size, TChangeBatch& into) {
  const auto* base = static_cast<const unsigned char*>(buffer);
  std::size_t offset = 0, count = 0;
  while (offset + kNotifyEntryHeader <= size) {
    std::uint32_t next, nameBytes;
    std::int32_t code;
    std::memcpy(&next, base + offset, 4);
    std::memcpy(&code, base + offset + 4, 4);
    std::memcpy(&nameBytes, base + offset + 8, 4);
    // A name that runs past the buffer's end stops decoding; entries already added stay in the
    // batch.
    if (nameBytes > size - offset - kNotifyEntryHeader) break;
    TWatchAction action = waAdded;
    // Codes that ActionOfCode rejects add nothing but are still counted.
    if (ActionOfCode(code, action)) {
      into.AddUnits(action, 0, base + offset + kNotifyEntryHeader, nameBytes / 2);
    }
    ++count;
    // A next offset of zero marks the last entry.
    if (next == 0) break;
    offset += next;
  }
  return count;
}

}  // namespace fw
