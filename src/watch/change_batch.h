// TChange and TChangeBatch: the changes a source delivers to the worker's loop, typed.
//
// A change is its root (the folder of a watch; several roots may share one source), its kind,
// what the engine knew of the entry (TChangeFlag) and its name relative to the root, with the
// system's delimiter. A batch keeps its names in one block, so that a burst of changes costs
// no allocation per change until the owner's records are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watch/notify_record.h"

namespace fw {

struct TChange {
  std::uint32_t Root = 0;
  TWatchAction Action = waAdded;
  std::uint8_t Flags = 0;  // TChangeFlag bits
  std::u16string_view Name;
  TChangeWho Who;  // who made it, where the source knows
};

class TChangeBatch {
 public:
  void Add(TWatchAction action, std::uint8_t flags, std::u16string_view name,
           std::uint32_t root = 0, const TChangeWho& who = {}) {
    AddUnits(action, flags, name.data(), name.size(), root, who);
  }
  // The same from UTF-16 code units at any alignment (a system buffer's names).
  void AddUnits(TWatchAction action, std::uint8_t flags, const void* units, std::size_t length,
                std::uint32_t root = 0, const TChangeWho& who = {});

  std::size_t Size() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  void Clear() {
    items_.clear();
    text_.clear();
    entry_bytes_ = 0;
  }
  TChange operator[](std::size_t i) const {
    const TItem& item = items_[i];
    return {item.root, item.action, item.flags,
            std::u16string_view(text_).substr(item.offset, item.length), item.who};
  }
  // What these changes take as the system's change entries: the measure of the component's
  // BufferSize, which bounds a batch.
  std::size_t EntryBytes() const { return entry_bytes_; }

 private:
  struct TItem {
    std::uint32_t root;
    std::uint32_t offset;
    std::uint32_t length;
    TWatchAction action;
    std::uint8_t flags;
    TChangeWho who;
  };
  std::u16string text_;
  std::vector<TItem> items_;
  std::size_t entry_bytes_ = 0;
};

}  // namespace fw
