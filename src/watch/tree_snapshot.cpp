/*
 * Holds a tree as a flat vector of entries, each with a parent index and a name slice of one
 * string pool; entry 0 is the root. A hash table with linear probing, keyed by parent and name,
 * finds a folder's child, and FindPath chains these lookups. Remove and Move only take entries out
 * of the table, so entries that can no longer be reached stay behind until Compact rebuilds the
 * snapshot from the root under new numbers. Serialize writes the reachable tree depth first, with
 * a checksum, and Parse reads it back, checking each field before it trusts it.
 */
#include "watch/tree_snapshot.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/fnv.h"
#include "platform/text.h"

namespace fw {
namespace {

// The file's first eight bytes; the last two are the format's version.
constexpr char kMagic[] = "FWSNAP";
// 2: each entry's birth digest and creation time after its file id.
constexpr std::uint16_t kFormat = 2;
// Put and Move refuse longer names, and the limit fits the 16-bit nameLength.
constexpr std::size_t kMaxName = 4096;

// Copies the value's bytes as memory holds them, so the file has the byte order of the machine
// that wrote it.
template <class T>
void Write(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Reads fixed-size values from bytes without trusting them; `ok` turns false at the end.
struct TReader {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;
  template <class T>
  T Get() {
    T value{};
    // Compares what is left instead of at + sizeof(T), so a large `at` cannot overflow; `at` never
    // passes the end.
    if (bytes.size() - at < sizeof(T)) {
      ok = false;
      return value;
    }
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    at += sizeof(T);
    return value;
  }
  std::string_view Take(std::size_t n) {
    if (bytes.size() - at < n) {
      ok = false;
      return {};
    }
    const std::string_view part = bytes.substr(at, n);
    at += n;
    return part;
  }
  std::size_t Left() const { return bytes.size() - at; }
};

}  // namespace

// The table starts at 16 slots because Slot masks with size - 1, so the size must stay a power of
// two; Grow keeps it one by doubling.
TTreeSnapshot::TTreeSnapshot() {
  entries_.push_back({});
  entries_[0].folder = 1;
  entries_[0].live = 1;
  table_.assign(16, kNone);
}

std::size_t TTreeSnapshot::Slot(std::uint32_t parent, std::string_view name) const {
  // The name's hash is mixed with the parent, so equal names in different folders usually land in
  // different slots.
  const std::size_t h = std::hash<std::string_view>{}(name) ^ (parent * 0x9E3779B97F4A7C15ULL);
  return h & (table_.size() - 1);
}

std::uint32_t TTreeSnapshot::Find(std::uint32_t parent, std::string_view name) const {
  const std::size_t mask = table_.size() - 1;
  // The loop ends at an empty slot because TableInsert keeps the table at most half full.
  for (std::size_t i = Slot(parent, name);; i = (i + 1) & mask) {
    const std::uint32_t e = table_[i];
    if (e == kNone) return kNone;
    if (entries_[e].parent == parent && Name(e) == name) return e;
  }
}

// Empty segments are skipped, so "a//b" and "/a" resolve like "a/b" and "a"; an empty path gives
// the root, and a missing name gives kNone from then on.
std::uint32_t TTreeSnapshot::FindPath(std::string_view path) const {
  std::uint32_t at = kRoot;
  while (!path.empty() && at != kNone) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty()) at = Find(at, name);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return at;
}

void TTreeSnapshot::Grow() {
  std::vector<std::uint32_t> old = std::move(table_);
  table_.assign(old.size() * 2, kNone);
  const std::size_t mask = table_.size() - 1;
  for (const std::uint32_t e : old) {
    if (e == kNone) continue;
    std::size_t i = Slot(entries_[e].parent, Name(e));
    while (table_[i] != kNone)
      i = (i + 1) & mask;
    table_[i] = e;
  }
}

void TTreeSnapshot::TableInsert(std::uint32_t entry) {
  // Keeps the table at most half full: with 16 slots, the 8th entry still fits since (7+1)*2 = 16,
  // and the 9th doubles it to 32.
  if ((in_table_ + 1) * 2 > table_.size()) Grow();
  const std::size_t mask = table_.size() - 1;
  std::size_t i = Slot(entries_[entry].parent, Name(entry));
  while (table_[i] != kNone)
    i = (i + 1) & mask;
  table_[i] = entry;
  ++in_table_;
  entries_[entry].live = 1;
}

// Linear probing: what follows the freed slot in its run moves back where it belongs.
void TTreeSnapshot::TableErase(std::uint32_t entry) {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = Slot(entries_[entry].parent, Name(entry));
  // An entry that is not in the table is left as it is, and its live flag does not change.
  while (table_[i] != entry) {
    if (table_[i] == kNone) return;
    i = (i + 1) & mask;
  }
  table_[i] = kNone;
  --in_table_;
  entries_[entry].live = 0;
  // Backward shift: each later entry in the run moves into the hole unless its home slot lies
  // cyclically in (i, j]. Example with 8 slots, i = 6, j = 1: home 7 stays, while home 5 moves
  // into slot 6.
  for (std::size_t j = (i + 1) & mask; table_[j] != kNone; j = (j + 1) & mask) {
    const std::uint32_t e = table_[j];
    const std::size_t home = Slot(entries_[e].parent, Name(e));
    // Moves back unless its home lies cyclically in (i, j].
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      table_[i] = e;
      table_[j] = kNone;
      i = j;
    }
  }
}

std::uint16_t TTreeSnapshot::DeviceIndex(std::uint64_t device) {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i] == device) return static_cast<std::uint16_t>(i);
  }
  // At 0xFFFF devices the index 0xFFFF is shared, and Facts turns it into device 0.
  if (devices_.size() >= 0xFFFF) return 0xFFFF;  // so many devices: identities not told apart
  devices_.push_back(device);
  return static_cast<std::uint16_t>(devices_.size() - 1);
}

void TTreeSnapshot::SetFacts(std::uint32_t entry, const TEntryFacts& facts) {
  Entry& e = entries_[entry];
  // A stored stamp is reset to 0 when the entry now has another identity.
  if (entry < stamps_.size() && !SameIdentity(Facts(entry), facts)) {
    stamps_[entry] = 0;
  }
  e.size = facts.Size;
  e.modified = facts.ModifiedNs;
  e.fileId = facts.FileId;
  e.born = facts.Born;
  e.device = DeviceIndex(facts.Device);
  // created_ is only allocated once a nonzero creation time arrives. It is sized to entries_, so
  // the entry must already be pushed, as Put does before calling this.
  if (facts.Created != 0 && entry >= created_.size()) created_.resize(entries_.size(), 0);
  if (entry < created_.size()) created_[entry] = facts.Created;
}

// A name already present keeps its entry when both are files, or both are folders of the same
// identity (or of an unknown one, file id 0); a change of kind or of folder identity removes the
// old entry and adds a new one. Returns kNone for a bad name or when indexes run out.
std::uint32_t TTreeSnapshot::Put(std::uint32_t parent, std::string_view name,
                                 const TEntryFacts& facts) {
  if (name.empty() || name.size() > kMaxName) return kNone;
  if (const std::uint32_t old = Find(parent, name); old != kNone) {
    const Entry& e = entries_[old];
    const bool sameFolder = e.folder != 0 && facts.Folder &&
                            (facts.FileId == 0 || e.fileId == 0 || SameIdentity(Facts(old), facts));
    if (sameFolder || (e.folder == 0 && !facts.Folder)) {
      SetFacts(old, facts);
      return old;
    }
    Remove(old);
  }
  if (entries_.size() >= kNone - 1) return kNone;
  Entry e;
  e.parent = parent;
  // Names are only ever appended to the pool; the bytes of a renamed entry's old name stay there
  // until Compact.
  e.name = static_cast<std::uint32_t>(pool_.size());
  e.nameLength = static_cast<std::uint16_t>(name.size());
  e.folder = facts.Folder ? 1 : 0;
  pool_.append(name);
  entries_.push_back(e);
  const auto index = static_cast<std::uint32_t>(entries_.size() - 1);
  SetFacts(index, facts);
  TableInsert(index);
  return index;
}

// Only this entry leaves the table. What was below it stays live but can no longer be reached from
// the root, and removed_ counts toward WantsCompact.
void TTreeSnapshot::Remove(std::uint32_t entry) {
  if (entry == kRoot || entry >= entries_.size() || entries_[entry].live == 0) return;
  // What was below stays in the table, unreachable, until Compact.
  TableErase(entry);
  ++removed_;
}

void TTreeSnapshot::Move(std::uint32_t entry, std::uint32_t parent, std::string_view name) {
  if (entry == kRoot || name.empty() || name.size() > kMaxName) return;
  // A folder cannot go below itself; a picture that says so is out of date.
  for (std::uint32_t up = parent; up != kNone; up = entries_[up].parent) {
    if (up == entry) return Remove(entry);
  }
  // An entry already at the target name is replaced.
  if (const std::uint32_t old = Find(parent, name); old != kNone && old != entry) Remove(old);
  // Erased before its parent and name change, because TableErase finds the slot from the current
  // ones.
  TableErase(entry);
  Entry& e = entries_[entry];
  e.parent = parent;
  e.name = static_cast<std::uint32_t>(pool_.size());
  e.nameLength = static_cast<std::uint16_t>(name.size());
  pool_.append(name);
  TableInsert(entry);
}

void TTreeSnapshot::SetStamp(std::uint32_t entry, std::uint32_t stamp) {
  if (entry >= entries_.size()) return;
  // stamps_ grows only when a stamp is first set; entries past its end have no stamp.
  if (entry >= stamps_.size()) stamps_.resize(entries_.size(), 0);
  stamps_[entry] = stamp;
}

TEntryFacts TTreeSnapshot::Facts(std::uint32_t entry) const {
  const Entry& e = entries_[entry];
  TEntryFacts f;
  f.Folder = e.folder != 0;
  f.Size = e.size;
  f.ModifiedNs = e.modified;
  f.FileId = e.fileId;
  f.Born = e.born;
  f.Created = Created(entry);
  // Device index 0xFFFF, or any index past the list, reads as device 0.
  f.Device = e.device < devices_.size() ? devices_[e.device] : 0;
  return f;
}

void TTreeSnapshot::SetUnlisted(std::uint32_t folder, bool value) {
  entries_[folder].unlisted = value ? 1 : 0;
}

std::string TTreeSnapshot::PathOf(std::uint32_t entry) const {
  std::vector<std::uint32_t> chain;
  for (std::uint32_t e = entry; e != kRoot && e != kNone; e = entries_[e].parent)
    chain.push_back(e);
  std::string path;
  std::reverse(chain.begin(), chain.end());
  for (const std::uint32_t e : chain) {
    if (!path.empty()) path += '/';
    path.append(Name(e));
  }
  return path;
}

// Counting sort by parent: start[p+1] counts p's live children, prefix sums turn counts into
// offsets, and fill places the entries. Example: entries 1 and 2 under the root and 3 under 1 give
// start = [0,2,3,3,3], so the root owns items[0,2) and entry 1 owns items[2,3). Live entries below
// a removed folder are grouped too, but no walk from the root reaches them.
TTreeSnapshot::TChildren TTreeSnapshot::Children() const {
  TChildren c;
  c.start.assign(entries_.size() + 1, 0);
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    if (entries_[i].live != 0) ++c.start[entries_[i].parent + 1];
  }
  for (std::size_t i = 1; i < c.start.size(); ++i)
    c.start[i] += c.start[i - 1];
  c.items.resize(c.start.back());
  std::vector<std::uint32_t> fill(c.start.begin(), c.start.end() - 1);
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    if (entries_[i].live != 0) c.items[fill[entries_[i].parent]++] = static_cast<std::uint32_t>(i);
  }
  return c;
}

// Counts the entries reachable from the root, the root excluded.
std::size_t TTreeSnapshot::Count() const {
  const TChildren c = Children();
  std::size_t count = 0;
  std::vector<std::uint32_t> stack{kRoot};
  while (!stack.empty()) {
    const std::uint32_t f = stack.back();
    stack.pop_back();
    for (const std::uint32_t* it = c.begin(f); it != c.end(f); ++it) {
      ++count;
      if (entries_[*it].folder != 0) stack.push_back(*it);
    }
  }
  return count;
}

std::size_t TTreeSnapshot::MemoryBytes() const {
  return sizeof(*this) + entries_.capacity() * sizeof(Entry) + pool_.capacity() +
         table_.capacity() * sizeof(std::uint32_t) + devices_.capacity() * sizeof(std::uint64_t) +
         stamps_.capacity() * sizeof(std::uint32_t) + created_.capacity() * sizeof(std::uint64_t);
}

// Copies only what is reachable from the root into a fresh snapshot through Put, which rebuilds
// the device list and packs the pool. Entry numbers change, so the generation is raised, and
// unlisted flags, stamps and listed_since_ns_ are carried across.
void TTreeSnapshot::Compact() {
  const TChildren c = Children();
  TTreeSnapshot fresh;
  fresh.entries_[0].unlisted = entries_[0].unlisted;
  fresh.entries_.reserve(in_table_ + 1);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{kRoot, kRoot}};  // old, new
  while (!stack.empty()) {
    const auto [from, to] = stack.back();
    stack.pop_back();
    for (const std::uint32_t* it = c.begin(from); it != c.end(from); ++it) {
      const std::uint32_t added = fresh.Put(to, Name(*it), Facts(*it));
      if (added == kNone) continue;
      fresh.entries_[added].unlisted = entries_[*it].unlisted;
      if (std::uint32_t stamp = 0; Stamp(*it, stamp)) fresh.SetStamp(added, stamp);
      if (entries_[*it].folder != 0) stack.emplace_back(*it, added);
    }
  }
  fresh.entries_.shrink_to_fit();
  fresh.generation_ = generation_ + 1;
  fresh.listed_since_ns_ = listed_since_ns_;
  fresh.created_.shrink_to_fit();
  *this = std::move(fresh);
}

void TTreeSnapshot::ShrinkToFit() {
  entries_.shrink_to_fit();
  created_.shrink_to_fit();
  pool_.shrink_to_fit();
}

// Needs more than 4096 removals, and more of them than half the entries: with 10000 entries, 5001
// removals.
bool TTreeSnapshot::WantsCompact() const {
  return removed_ > 4096 && removed_ * 2 > entries_.size();
}

// Layout: the 6-byte magic, the format, the key's length and bytes, the device count and devices,
// the root's unlisted byte, the entry count, the entries, and then an FNV-1a 64 sum of everything
// before it.
std::string TTreeSnapshot::Serialize(std::string_view key) const {
  std::string out(kMagic, 6);
  Write(out, kFormat);
  Write(out, static_cast<std::uint32_t>(key.size()));
  out.append(key);
  Write(out, static_cast<std::uint32_t>(devices_.size()));
  for (const std::uint64_t d : devices_)
    Write(out, d);
  Write(out, entries_[0].unlisted);
  const TChildren c = Children();
  std::string body;
  std::uint64_t count = 0;
  // Depth first; an entry's folder is always written before it and named by its position.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{kRoot, 0}};
  while (!stack.empty()) {
    const auto [folder, position] = stack.back();
    stack.pop_back();
    for (const std::uint32_t* it = c.begin(folder); it != c.end(folder); ++it) {
      const Entry& e = entries_[*it];
      ++count;
      Write(body, position);
      Write(body, e.folder);
      Write(body, e.unlisted);
      Write(body, e.device);
      Write(body, e.size);
      Write(body, e.modified);
      Write(body, e.fileId);
      Write(body, e.born);
      Write(body, Created(*it));
      Write(body, e.nameLength);
      body.append(Name(*it));
      // After the increment, count is this entry's 1-based position; the first entry written is 1,
      // so its children record 1 as their folder.
      if (e.folder != 0) stack.emplace_back(*it, static_cast<std::uint32_t>(count));
    }
  }
  Write(out, count);
  out += body;
  Write(out, Fnv1a64(out));
  return out;
}

namespace {

// A name as one folder entry holds it: not empty, not "." or "..", no "/" and no NUL.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The file's magic, format, checksum and key; `r` is then at the first byte after the key, and
// the checksum is no longer in its bytes.
std::u16string ReadHeader(std::string_view bytes, std::string_view key, TReader& r) {
  if (bytes.size() < 8 || bytes.substr(0, 6) != std::string_view(kMagic, 6)) {
    return u"not a snapshot file";
  }
  r = TReader{bytes, 6};
  if (r.Get<std::uint16_t>() != kFormat) return u"written in another format";
  // Sixteen bytes is the least there can be: the magic and format (8) and the checksum (8).
  if (bytes.size() < 16) return u"cut short";
  std::uint64_t sum;
  std::memcpy(&sum, bytes.data() + bytes.size() - 8, 8);
  if (sum != Fnv1a64(bytes.substr(0, bytes.size() - 8))) return u"damaged or cut short";
  // The checksum is cut off, so no later read can take its bytes as data.
  r.bytes = bytes.substr(0, bytes.size() - 8);
  const auto keyLength = r.Get<std::uint32_t>();
  if (r.Take(keyLength) != key || !r.ok) return u"made for another folder or other options";
  return {};
}

}  // namespace

std::u16string TTreeSnapshot::Parse(std::string_view bytes, std::string_view key,
                                    TTreeSnapshot& out) {
  TReader r{bytes, 0};
  if (std::u16string problem = ReadHeader(bytes, key, r); !problem.empty()) return problem;
  TTreeSnapshot snap;
  const auto devices = r.Get<std::uint32_t>();
  // A device count that the remaining bytes cannot hold, at 8 bytes each, is refused before the
  // loop.
  if (!r.ok || devices > 0xFFFF || devices > r.Left() / 8) return u"damaged";
  for (std::uint32_t i = 0; i < devices; ++i)
    snap.devices_.push_back(r.Get<std::uint64_t>());
  snap.entries_[0].unlisted = r.Get<std::uint8_t>() != 0 ? 1 : 0;
  const auto count = r.Get<std::uint64_t>();
  // The smallest entry, with a one-byte name, takes 45 bytes; this bounds count before the
  // reserve.
  constexpr std::size_t kLeast = 4 + 1 + 1 + 2 + 8 + 8 + 8 + 2 + 8 + 2 + 1;
  if (!r.ok || count > r.Left() / kLeast) return u"damaged";
  // Position n (1-based) of the file is entry positions[n] here.
  std::vector<std::uint32_t> positions{kRoot};
  positions.reserve(static_cast<std::size_t>(count) + 1);
  for (std::uint64_t n = 0; n < count; ++n) {
    const auto position = r.Get<std::uint32_t>();
    Entry e;
    e.folder = r.Get<std::uint8_t>() != 0 ? 1 : 0;
    e.unlisted = r.Get<std::uint8_t>() != 0 ? 1 : 0;
    e.device = r.Get<std::uint16_t>();
    e.size = r.Get<std::uint64_t>();
    e.modified = r.Get<std::int64_t>();
    e.fileId = r.Get<std::uint64_t>();
    e.born = r.Get<std::uint16_t>();
    const auto created = r.Get<std::uint64_t>();
    const auto length = r.Get<std::uint16_t>();
    const std::string_view name = r.Take(length);
    // An entry must name a folder read before it and still kept, hold a valid name not already in
    // that folder, and use a device index in range, or 0xFFFF, unless the file lists no devices.
    if (!r.ok || position >= positions.size() || positions[position] == kNone ||
        !snap.IsFolder(positions[position]) || !IsEntryName(name) ||
        (e.device >= snap.devices_.size() && e.device != 0xFFFF && !snap.devices_.empty()) ||
        snap.Find(positions[position], name) != kNone) {
      return u"damaged";
    }
    TEntryFacts facts;
    facts.Folder = e.folder != 0;
    facts.Size = e.size;
    facts.ModifiedNs = e.modified;
    facts.FileId = e.fileId;
    facts.Born = e.born;
    facts.Created = created;
    facts.Device = e.device < snap.devices_.size() ? snap.devices_[e.device] : 0;
    // Put still refuses names longer than kMaxName; such a position then maps to kNone, and any
    // entry that names it as its folder is rejected.
    const std::uint32_t added = snap.Put(positions[position], name, facts);
    if (added != kNone) snap.entries_[added].unlisted = e.unlisted;
    positions.push_back(added);
  }
  // Trailing bytes count as damage; `out` is replaced only when the whole file has been read.
  if (r.Left() != 0) return u"damaged";
  out = std::move(snap);
  return {};
}

}  // namespace fw
