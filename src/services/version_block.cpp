/*
 * Reads, writes and finds version-resource blocks, which are trees of nodes, each with a 16-bit
 * little-endian total length, a value length, a type word, a zero-ended UTF-16 key, a
 * 4-byte-aligned value and aligned children. QueryVersionBlock walks a backslash-separated key
 * path from the root, ignoring ASCII case, and returns a pointer into the block. BuildVersionBlock
 * writes such a tree through Writer, which patches each node's length once its children are
 * written. FindVersionResource finds the stored block inside a little-endian ELF file or a PE file
 * through a caller's reader, and returns its file offset and size, or {0, 0}.
 */
#include "services/version_block.h"

#include <cstring>

namespace fw {
namespace {

// Little-endian reads with no bounds check; every caller checks the offsets first.
std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
  return U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}
// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t Align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// ASCII letters only; other characters compare exactly.
char16_t Fold(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

// valueAt and valueBytes are clipped to the node, and childrenAt is the aligned offset of the
// first child.
struct Node {
  std::size_t begin = 0, end = 0;  // offsets in the block
  std::u16string key;
  std::size_t valueAt = 0, valueBytes = 0;
  bool text = false;
  std::size_t childrenAt = 0;
};

// Reads the node at `at`, which must end by `limit`.
bool ReadNode(const std::uint8_t* b, std::size_t at, std::size_t limit, Node& n) {
  if (at + 6 > limit) return false;
  const std::size_t length = U16(b + at);
  // A length below 6 is rejected, which also guarantees the child loop moves forward by at least 6
  // bytes per step.
  if (length < 6 || at + length > limit) return false;
  n.begin = at;
  n.end = at + length;
  const std::size_t valueLength = U16(b + at + 2);
  // Type 1 marks text; any other value is read as binary.
  n.text = U16(b + at + 4) == 1;
  n.key.clear();
  std::size_t p = at + 6;
  for (;; p += 2) {
    // A key with no terminating zero inside the node rejects the node.
    if (p + 2 > n.end) return false;
    const char16_t c = U16(b + p);
    if (c == 0) break;
    n.key.push_back(c);
  }
  // Example: a node at 0 with the key "AB" has its zero at 10, so the value starts at Align4(12) =
  // 12.
  n.valueAt = Align4(p + 2);
  // Tools disagree on whether a text value's length counts characters or bytes; the node's own
  // end bounds it either way.
  n.valueBytes = n.text ? valueLength * 2 : valueLength;
  if (n.valueAt > n.end) n.valueAt = n.end;
  if (n.valueAt + n.valueBytes > n.end) n.valueBytes = n.end - n.valueAt;
  n.childrenAt = Align4(n.valueAt + n.valueBytes);
  return true;
}

bool SameKey(const std::u16string& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

}  // namespace

bool QueryVersionBlock(const void* block, std::u16string_view subBlock, const void** value,
                       std::uint32_t* length) {
  const auto* b = static_cast<const std::uint8_t*>(block);
  Node node;
  // The root is bounded by its own length field; the caller must supply at least that many bytes.
  if (b == nullptr || !ReadNode(b, 0, U16(b), node)) return false;
  std::size_t pos = 0;
  while (pos < subBlock.size()) {
    // Leading and repeated backslashes are skipped, so "\\" or an empty path gives the root
    // itself, and a trailing backslash changes nothing.
    while (pos < subBlock.size() && subBlock[pos] == u'\\')
      ++pos;
    if (pos >= subBlock.size()) break;
    std::size_t end = subBlock.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = subBlock.size();
    const std::u16string_view name = subBlock.substr(pos, end - pos);
    pos = end;
    bool found = false;
    Node child;
    // Children are scanned in order and the first match wins; a malformed child ends the scan as
    // not found.
    for (std::size_t at = node.childrenAt; at + 6 <= node.end; at = Align4(child.end)) {
      if (!ReadNode(b, at, node.end, child)) break;
      if (SameKey(child.key, name)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    node = child;
  }
  // Static, so the pointer stays valid after return.
  static const char16_t kEmpty[1] = {0};
  // A text length counts UTF-16 units up to and including the terminator, for example 4 for
  // "abc\0"; a binary length counts bytes.
  if (node.text) {
    // The text runs to its terminating zero, within the value.
    std::size_t units = 0;
    while ((units + 1) * 2 <= node.valueBytes && U16(b + node.valueAt + units * 2) != 0)
      ++units;
    *value = node.valueBytes == 0 ? static_cast<const void*>(kEmpty) : b + node.valueAt;
    *length = static_cast<std::uint32_t>(node.valueBytes == 0 ? 0 : units + 1);
  } else {
    *value = b + node.valueAt;
    *length = static_cast<std::uint32_t>(node.valueBytes);
  }
  return true;
}

namespace {

// Nodes are appended depth-first. Begin leaves a zero length that End overwrites with the byte
// count from the node's start, so each End must come after all of its node's children, innermost
// first.
class Writer {
 public:
  std::vector<std::uint8_t> out;

  // Starts a node; returns its offset, for End.
  std::size_t Begin(std::u16string_view key, bool text, std::uint16_t valueLength) {
    // Padding before the node aligns its start, and padding after the key aligns the value.
    Pad();
    const std::size_t at = out.size();
    Put16(0);
    Put16(valueLength);
    Put16(text ? 1 : 0);
    for (char16_t c : key)
      Put16(c);
    Put16(0);
    Pad();
    return at;
  }
  void End(std::size_t at) {
    // End does not pad, so a recorded length leaves out any trailing padding; the next Begin adds
    // it.
    const auto length = static_cast<std::uint16_t>(out.size() - at);
    out[at] = static_cast<std::uint8_t>(length & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(length >> 8);
  }
  void Put16(std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::uint32_t v) {
    Put16(static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(static_cast<std::uint16_t>(v >> 16));
  }
  void Pad() {
    while (out.size() % 4 != 0)
      out.push_back(0);
  }
};

}  // namespace

std::vector<std::uint8_t> BuildVersionBlock(const TVersionInfoDescription& description) {
  Writer w;
  // 52 bytes is the thirteen 32-bit words written next.
  const std::size_t root = w.Begin(u"VS_VERSION_INFO", false, 52);
  // VS_FIXEDFILEINFO
  w.Put32(0xFEEF04BD);
  w.Put32(0x00010000);
  // Part 0 fills the high 16 bits: {1, 2, 3, 4} gives 0x00010002 and then 0x00030004.
  w.Put32((static_cast<std::uint32_t>(description.FileVersion[0]) << 16) |
          description.FileVersion[1]);
  w.Put32((static_cast<std::uint32_t>(description.FileVersion[2]) << 16) |
          description.FileVersion[3]);
  w.Put32((static_cast<std::uint32_t>(description.ProductVersion[0]) << 16) |
          description.ProductVersion[1]);
  w.Put32((static_cast<std::uint32_t>(description.ProductVersion[2]) << 16) |
          description.ProductVersion[3]);
  w.Put32(0x3F);     // flags mask
  w.Put32(0);        // flags
  w.Put32(0x40004);  // VOS_NT_WINDOWS32
  w.Put32(1);        // VFT_APP
  w.Put32(0);
  w.Put32(0);
  w.Put32(0);
  if (!description.Tables.empty()) {
    const std::size_t sfi = w.Begin(u"StringFileInfo", true, 0);
    for (const auto& table : description.Tables) {
      const std::size_t t = w.Begin(table.Key, true, 0);
      for (const auto& [key, text] : table.Strings) {
        // The value length counts UTF-16 units with the terminator: "1.0" gives 4.
        const std::size_t s = w.Begin(key, true, static_cast<std::uint16_t>(text.size() + 1));
        for (char16_t c : text)
          w.Put16(c);
        w.Put16(0);
        w.End(s);
      }
      w.End(t);
    }
    w.End(sfi);
  }
  if (!description.Translations.empty()) {
    const std::size_t vfi = w.Begin(u"VarFileInfo", true, 0);
    // Four bytes per pair: two pairs give 8.
    const std::size_t tr = w.Begin(u"Translation", false,
                                   static_cast<std::uint16_t>(4 * description.Translations.size()));
    for (const auto& [language, codePage] : description.Translations) {
      // Language first, then code page; ReadEXEVersionData reads them back in this order.
      w.Put16(language);
      w.Put16(codePage);
    }
    w.End(tr);
    w.End(vfi);
  }
  w.End(root);
  return w.out;
}

namespace {

// Get is false when the reader fails, and every caller gives up on false.
struct Source {
  TFileReader read;
  void* context;
  bool Get(std::uint64_t offset, void* into, std::size_t n) const {
    return read(context, offset, into, n);
  }
};

std::pair<std::uint64_t, std::uint32_t> FindInElf(const Source& src, const std::uint8_t* ident) {
  // A class byte of 2 means 64-bit; anything else is read with the 32-bit layout.
  const bool is64 = ident[4] == 2;
  if (ident[5] != 1) return {0, 0};  // little-endian only
  std::uint8_t h[64];
  if (!src.Get(0, h, is64 ? 64 : 52)) return {0, 0};
  const std::uint64_t shoff = is64 ? U64(h + 0x28) : U32(h + 0x20);
  const std::uint16_t shentsize = U16(h + (is64 ? 0x3A : 0x2E));
  std::uint32_t shnum = U16(h + (is64 ? 0x3C : 0x30));
  std::uint32_t shstrndx = U16(h + (is64 ? 0x3E : 0x32));
  // Each entry must be at least as large as the fields read from it.
  if (shoff == 0 || shentsize < (is64 ? 64 : 40)) return {0, 0};
  auto section = [&](std::uint32_t i, std::uint32_t& name, std::uint64_t& offset,
                     std::uint64_t& size, std::uint32_t& link) {
    std::uint8_t s[64];
    if (!src.Get(shoff + static_cast<std::uint64_t>(i) * shentsize, s, is64 ? 64 : 40))
      return false;
    name = U32(s);
    offset = is64 ? U64(s + 24) : U32(s + 16);
    size = is64 ? U64(s + 32) : U32(s + 20);
    link = U32(s + (is64 ? 40 : 24));
    return true;
  };
  std::uint32_t name, link;
  std::uint64_t offset, size;
  if (shnum == 0 || shstrndx == 0xFFFF) {  // extended numbering: section 0 holds the counts
    if (!section(0, name, offset, size, link)) return {0, 0};
    if (shnum == 0) shnum = static_cast<std::uint32_t>(size);
    if (shstrndx == 0xFFFF) shstrndx = link;
  }
  std::uint64_t namesAt, namesSize;
  if (shstrndx >= shnum || !section(shstrndx, name, namesAt, namesSize, link)) return {0, 0};
  char wanted[sizeof kVersionSectionName];
  // The cap of 65536 bounds the loop even when a count read from the file is larger.
  for (std::uint32_t i = 0; i < shnum && i < 65536; ++i) {
    // The name must fit inside the names section.
    if (!section(i, name, offset, size, link) || name + sizeof wanted > namesSize) continue;
    if (!src.Get(namesAt + name, wanted, sizeof wanted)) continue;
    // Blocks over 0xFFFF bytes are refused, since a node's length is 16-bit.
    if (std::memcmp(wanted, kVersionSectionName, sizeof wanted) == 0 && size <= 0xFFFF) {
      return {offset, static_cast<std::uint32_t>(size)};
    }
  }
  return {0, 0};
}

std::pair<std::uint64_t, std::uint32_t> FindInPe(const Source& src) {
  std::uint8_t dos[64];
  if (!src.Get(0, dos, 64)) return {0, 0};
  // The PE header offset sits at 0x3C of the DOS header.
  const std::uint32_t pe = U32(dos + 0x3C);
  std::uint8_t coff[24];
  if (!src.Get(pe, coff, 24) || std::memcmp(coff, "PE\0\0", 4) != 0) return {0, 0};
  const std::uint16_t sections = U16(coff + 6);
  const std::uint16_t optionalSize = U16(coff + 20);
  const std::uint64_t optionalAt = pe + 24;
  std::uint8_t opt[240] = {};
  if (optionalSize < 96 || !src.Get(optionalAt, opt, optionalSize < 240 ? optionalSize : 240)) {
    return {0, 0};
  }
  // Magic 0x20B marks PE32+, whose data directories start at 112 rather than 96.
  const bool plus = U16(opt) == 0x20B;
  const std::size_t dirs = plus ? 112 : 96;
  // The resource directory is entry 2, so at least 3 entries are needed and entries 0 through 2
  // must lie inside the optional header.
  if (U32(opt + dirs - 4) < 3 || dirs + 24 > optionalSize) return {0, 0};
  const std::uint32_t resourceRva = U32(opt + dirs + 16);
  if (resourceRva == 0) return {0, 0};
  // Turns an address of the loaded image into an offset of the file.
  auto fileOffset = [&](std::uint32_t rva, std::uint64_t& at) {
    for (std::uint16_t i = 0; i < sections; ++i) {
      std::uint8_t s[40];
      if (!src.Get(optionalAt + optionalSize + 40ull * i, s, 40)) return false;
      const std::uint32_t va = U32(s + 12), virtualSize = U32(s + 8), rawSize = U32(s + 16);
      // The larger of the virtual and raw sizes bounds the match.
      const std::uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
      if (rva >= va && rva < va + span) {
        at = static_cast<std::uint64_t>(rva - va) + U32(s + 20);
        return true;
      }
    }
    return false;
  };
  std::uint64_t root;
  if (!fileOffset(resourceRva, root)) return {0, 0};
  // Three levels: type (RT_VERSION = 16), name, language; the first entry of the last two.
  std::uint64_t dir = root;
  for (int level = 0; level < 3; ++level) {
    std::uint8_t d[16];
    if (!src.Get(dir, d, 16)) return {0, 0};
    // Named entries and numbered entries are counted together.
    const std::uint32_t count = U16(d + 12) + U16(d + 14);
    bool found = false;
    for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
      std::uint8_t e[8];
      if (!src.Get(dir + 16 + 8ull * i, e, 8)) return {0, 0};
      const std::uint32_t id = U32(e), target = U32(e + 4);
      // At the top level only the numeric id 16 counts, and entries with a name are skipped.
      if (level == 0 && ((id & 0x80000000u) != 0 || id != 16)) continue;
      const bool subdirectory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 must point to a subdirectory and level 2 to a data entry; anything else
      // fails.
      if (subdirectory != (level < 2)) return {0, 0};
      // Offsets are relative to the resource root.
      dir = root + (target & 0x7FFFFFFFu);
      found = true;
      break;
    }
    if (!found) return {0, 0};
  }
  std::uint8_t entry[16];
  std::uint64_t data;
  // A data entry holds the block's RVA and, at offset 4, its size; the RVA is turned into a file
  // offset.
  if (!src.Get(dir, entry, 16) || !fileOffset(U32(entry), data)) return {0, 0};
  const std::uint32_t size = U32(entry + 4);
  return size <= 0xFFFF ? std::make_pair(data, size) : std::make_pair(std::uint64_t{0}, 0u);
}

}  // namespace

std::pair<std::uint64_t, std::uint32_t> FindVersionResource(TFileReader read, void* context) {
  const Source src{read, context};
  std::uint8_t magic[8];
  if (!src.Get(0, magic, 8)) return {0, 0};
  // Only these two signatures are looked for; anything else gives {0, 0}.
  if (std::memcmp(magic,
                  "\x7F"
                  "ELF",
                  4) == 0)
    return FindInElf(src, magic);
  if (magic[0] == 'M' && magic[1] == 'Z') return FindInPe(src);
  return {0, 0};
}

}  // namespace fw
