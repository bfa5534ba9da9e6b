// TTreeSnapshot: a compact picture of a watched tree, one entry per file or folder: its name in
// its folder (bytes), kind, size, last-write time and identity. Entries point to their folder,
// so a name is stored once and a folder's rename is one change; lookups by (folder, name) go
// through an open-addressing table of entry numbers.
//
// 40 bytes an entry (48 where the system gives creation times: Windows), 4 to 8 in the table,
// and the name's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tree_reader.h"

namespace fw {

class TTreeSnapshot {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  TTreeSnapshot();

  // The entry `name` in folder `parent`, or kNone.
  std::uint32_t Find(std::uint32_t parent, std::string_view name) const;
  // The entry at a relative path ("/" between names, "" for the root), or kNone.
  std::uint32_t FindPath(std::string_view path) const;
  // Puts an entry in a folder, replacing what was there under that name (a folder replaced by
  // a file takes its contents with it). Returns its number.
  std::uint32_t Put(std::uint32_t parent, std::string_view name, const TEntryFacts& facts);
  // Facts of another identity drop the entry's attribute stamp.
  void SetFacts(std::uint32_t entry, const TEntryFacts& facts);
  // The digest of an entry's attributes as last looked at (TTreeReader::AttributeStamp), kept
  // only for entries whose attributes were looked at (none after a walk, none in the file);
  // false when there is none.
  bool Stamp(std::uint32_t entry, std::uint32_t& stamp) const {
    if (entry >= stamps_.size() || stamps_[entry] == 0) return false;
    stamp = stamps_[entry];
    return true;
  }
  void SetStamp(std::uint32_t entry, std::uint32_t stamp);
  // Takes the entry and everything below it out of the tree.
  void Remove(std::uint32_t entry);
  // Gives the entry another folder and name, replacing what was there.
  void Move(std::uint32_t entry, std::uint32_t parent, std::string_view name);

  TEntryFacts Facts(std::uint32_t entry) const;
  bool IsFolder(std::uint32_t entry) const { return entries_[entry].folder != 0; }
  std::string_view Name(std::uint32_t entry) const {
    const Entry& e = entries_[entry];
    return {pool_.data() + e.name, e.nameLength};
  }
  std::uint32_t Parent(std::uint32_t entry) const { return entries_[entry].parent; }
  // A folder whose contents could not be listed: its contents are not compared.
  void SetUnlisted(std::uint32_t folder, bool value);
  bool Unlisted(std::uint32_t folder) const { return entries_[folder].unlisted != 0; }
  std::string PathOf(std::uint32_t entry) const;

  // Entries in the tree, the root not counted.
  std::size_t Count() const;
  // Entry numbers are below this (entries no longer in the tree included, until Compact).
  std::uint32_t Slots() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::size_t MemoryBytes() const;

  // The entries of the tree grouped by folder, for walks: the children of folder f are
  // items[start[f] .. start[f + 1]). Entries no longer in the tree are in no group.
  struct TChildren {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> items;
    const std::uint32_t* begin(std::uint32_t f) const { return items.data() + start[f]; }
    const std::uint32_t* end(std::uint32_t f) const { return items.data() + start[f + 1]; }
  };
  TChildren Children() const;

  // Entries left behind by removals are dropped and the rest renumbered (the root stays 0):
  // numbers held from before are void. WantsCompact: enough was removed to make it worth it.
  void Compact();
  bool WantsCompact() const;
  // Entries whose facts are pending were listed at or after this instant (ns since 1970, the
  // system's clock): a file born later is not one of them. Not kept in the file.
  void SetListedSince(std::int64_t ns) { listed_since_ns_ = ns; }
  std::int64_t ListedSince() const { return listed_since_ns_; }
  // Counts the Compacts: numbers held from an earlier count are void.
  std::uint32_t Generation() const { return generation_; }
  // Gives back what the entries and names hold beyond their size (after a walk).
  void ShrinkToFit();

  // The snapshot as bytes: a header with the format's version and `key`, the entries and a
  // check sum. Parse gives an empty text and fills `out`, or the reason it cannot (stale
  // format, damaged or cut short, another key); it never trusts a count or a length it reads.
  std::string Serialize(std::string_view key) const;
  static std::u16string Parse(std::string_view bytes, std::string_view key, TTreeSnapshot& out);

 private:
  struct Entry {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::uint64_t fileId = 0;
    std::uint32_t parent = kNone;
    std::uint32_t name = 0;  // offset in pool_
    std::uint16_t nameLength = 0;
    std::uint16_t device = 0;  // index in devices_
    std::uint16_t born = 0;
    std::uint8_t folder : 1 = 0;
    std::uint8_t live : 1 = 0;      // in the table
    std::uint8_t unlisted : 1 = 0;  // a folder that could not be listed
  };

  std::size_t Slot(std::uint32_t parent, std::string_view name) const;
  void TableInsert(std::uint32_t entry);
  void TableErase(std::uint32_t entry);
  void Grow();
  std::uint16_t DeviceIndex(std::uint64_t device);
  void MaybeCompact();
  std::uint64_t Created(std::uint32_t entry) const {
    return entry < created_.size() ? created_[entry] : 0;
  }

  std::vector<Entry> entries_;
  std::string pool_;
  std::vector<std::uint64_t> devices_;
  // Creation times by entry number, from the first entry that has one on (Linux has none: its
  // identity holds the birth digest); an entry beyond the end has none.
  std::vector<std::uint64_t> created_;
  std::vector<std::uint32_t> table_;   // kNone: empty
  std::vector<std::uint32_t> stamps_;  // by entry, 0: none; empty until a stamp is set
  std::size_t in_table_ = 0;
  std::size_t removed_ = 0;  // since the last Compact
  std::uint32_t generation_ = 0;
  std::int64_t listed_since_ns_ = 0;
};

}  // namespace fw
