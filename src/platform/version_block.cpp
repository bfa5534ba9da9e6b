#include "platform/version_block.h"

#include <algorithm>
#include <cstring>

namespace fw {
namespace {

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
std::size_t Align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

char16_t Fold(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

struct Node {
  std::size_t begin = 0, end = 0;  // offsets in the block
  std::u16string key;
  std::size_t valueAt = 0, valueBytes = 0;
  bool text = false;
  std::size_t childrenAt = 0;
};

// Reads the node at `at`, which must end by `limit` (what is left of its parent, or of the
// block). Every length of the node is checked against that limit.
bool ReadNode(const std::uint8_t* b, std::size_t at, std::size_t limit, Node& n) {
  if (at > limit || limit - at < 6) return false;
  const std::size_t length = U16(b + at);
  if (length < 6 || length > limit - at) return false;
  n.begin = at;
  n.end = at + length;
  const std::size_t valueLength = U16(b + at + 2);
  n.text = U16(b + at + 4) == 1;
  n.key.clear();
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (n.end - p < 2) return false;  // the key has no terminating zero within the node
    const char16_t c = U16(b + p);
    if (c == 0) break;
    n.key.push_back(c);
  }
  n.valueAt = std::min(Align4(p + 2), n.end);
  // Tools disagree on whether a text value's length counts characters or bytes; the node's own
  // end bounds it either way.
  n.valueBytes = std::min(n.text ? valueLength * 2 : valueLength, n.end - n.valueAt);
  n.childrenAt = std::min(Align4(n.valueAt + n.valueBytes), n.end);
  return true;
}

bool SameKey(const std::u16string& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// The child of `parent` named `name`, searched within the parent's own bytes.
bool FindChild(const std::uint8_t* b, const Node& parent, std::u16string_view name, Node& child) {
  for (std::size_t at = parent.childrenAt; at < parent.end; at = Align4(child.end)) {
    if (!ReadNode(b, at, parent.end, child)) return false;
    if (SameKey(child.key, name)) return true;
  }
  return false;
}

// The next component of a sub-block path from `pos` on; empty at the end. Empty components
// ("\\") are skipped.
std::u16string_view NextComponent(std::u16string_view path, std::size_t& pos) {
  while (pos < path.size() && path[pos] == u'\\')
    ++pos;
  const std::size_t end = std::min(path.find(u'\\', pos), path.size());
  const std::u16string_view name = path.substr(pos, end - pos);
  pos = end;
  return name;
}

// A text value: its code units up to the terminating zero, and the zero when the value has
// one; a value cut off without it is as long as what is there.
void TextValue(const std::uint8_t* b, const Node& node, const void** value, std::uint32_t* length) {
  static const char16_t kEmpty[1] = {0};
  if (node.valueBytes < 2) {
    *value = kEmpty;
    *length = 0;
    return;
  }
  const std::size_t capacity = node.valueBytes / 2;
  std::size_t units = 0;
  while (units < capacity && U16(b + node.valueAt + units * 2) != 0)
    ++units;
  *value = b + node.valueAt;
  *length = static_cast<std::uint32_t>(units < capacity ? units + 1 : units);
}

}  // namespace

bool QueryVersionBlock(const void* block, std::size_t size, std::u16string_view subBlock,
                       const void** value, std::uint32_t* length) {
  const auto* b = static_cast<const std::uint8_t*>(block);
  if (b == nullptr || size < 2) return false;
  // The root's length must fit in what was given: a longer one is a damaged block.
  Node node;
  if (!ReadNode(b, 0, size, node)) return false;
  std::size_t pos = 0;
  for (std::u16string_view name = NextComponent(subBlock, pos); !name.empty();
       name = NextComponent(subBlock, pos)) {
    Node child;
    if (!FindChild(b, node, name, child)) return false;
    node = std::move(child);
  }
  if (node.text) {
    TextValue(b, node, value, length);
  } else {
    *value = b + node.valueAt;
    *length = static_cast<std::uint32_t>(node.valueBytes);
  }
  return true;
}

namespace {

class Writer {
 public:
  std::vector<std::uint8_t> out;

  // Starts a node; returns its offset, for End.
  std::size_t Begin(std::u16string_view key, bool text, std::uint16_t valueLength) {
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
  const std::size_t root = w.Begin(u"VS_VERSION_INFO", false, 52);
  // VS_FIXEDFILEINFO
  w.Put32(0xFEEF04BD);
  w.Put32(0x00010000);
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
    const std::size_t tr = w.Begin(u"Translation", false,
                                   static_cast<std::uint16_t>(4 * description.Translations.size()));
    for (const auto& [language, codePage] : description.Translations) {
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

struct Source {
  TFileReader read;
  void* context;
  bool Get(std::uint64_t offset, void* into, std::size_t n) const {
    return read(context, offset, into, n);
  }
};

using TFound = std::pair<std::uint64_t, std::uint32_t>;
constexpr TFound kNone{0, 0};

// --- ELF: the section named kVersionSectionName.

struct ElfHeader {
  bool is64 = false;
  std::uint64_t shoff = 0;
  std::uint16_t shentsize = 0;
  std::uint32_t shnum = 0, shstrndx = 0;
};

struct ElfSection {
  std::uint32_t name = 0, link = 0;
  std::uint64_t offset = 0, size = 0;
};

bool ReadElfSection(const Source& src, const ElfHeader& h, std::uint32_t i, ElfSection& s) {
  std::uint8_t e[64];
  if (!src.Get(h.shoff + static_cast<std::uint64_t>(i) * h.shentsize, e, h.is64 ? 64 : 40)) {
    return false;
  }
  s.name = U32(e);
  s.offset = h.is64 ? U64(e + 24) : U32(e + 16);
  s.size = h.is64 ? U64(e + 32) : U32(e + 20);
  s.link = U32(e + (h.is64 ? 40 : 24));
  return true;
}

bool ReadElfHeader(const Source& src, const std::uint8_t* ident, ElfHeader& h) {
  h.is64 = ident[4] == 2;
  if (ident[5] != 1) return false;  // little-endian only
  std::uint8_t b[64];
  if (!src.Get(0, b, h.is64 ? 64 : 52)) return false;
  h.shoff = h.is64 ? U64(b + 0x28) : U32(b + 0x20);
  h.shentsize = U16(b + (h.is64 ? 0x3A : 0x2E));
  h.shnum = U16(b + (h.is64 ? 0x3C : 0x30));
  h.shstrndx = U16(b + (h.is64 ? 0x3E : 0x32));
  if (h.shoff == 0 || h.shentsize < (h.is64 ? 64 : 40)) return false;
  if (h.shnum == 0 || h.shstrndx == 0xFFFF) {  // extended numbering: section 0 holds the counts
    ElfSection zero;
    if (!ReadElfSection(src, h, 0, zero)) return false;
    if (h.shnum == 0)
      h.shnum = static_cast<std::uint32_t>(std::min<std::uint64_t>(zero.size, 65536));
    if (h.shstrndx == 0xFFFF) h.shstrndx = zero.link;
  }
  return h.shstrndx < h.shnum;
}

TFound FindInElf(const Source& src, const std::uint8_t* ident) {
  ElfHeader h;
  ElfSection names;
  if (!ReadElfHeader(src, ident, h) || !ReadElfSection(src, h, h.shstrndx, names)) return kNone;
  char wanted[sizeof kVersionSectionName];
  for (std::uint32_t i = 0; i < h.shnum && i < 65536; ++i) {
    ElfSection s;
    if (!ReadElfSection(src, h, i, s) || s.name >= names.size ||
        names.size - s.name < sizeof wanted ||
        !src.Get(names.offset + s.name, wanted, sizeof wanted)) {
      continue;
    }
    if (std::memcmp(wanted, kVersionSectionName, sizeof wanted) == 0 && s.size <= 0xFFFF) {
      return {s.offset, static_cast<std::uint32_t>(s.size)};
    }
  }
  return kNone;
}

// --- PE: the first RT_VERSION resource.

struct PeImage {
  std::uint64_t sectionTableAt = 0;
  std::uint16_t sections = 0;
  std::uint32_t resourceRva = 0;
};

bool ReadPeHeaders(const Source& src, PeImage& image) {
  std::uint8_t dos[64];
  if (!src.Get(0, dos, 64)) return false;
  const std::uint32_t pe = U32(dos + 0x3C);
  std::uint8_t coff[24];
  if (!src.Get(pe, coff, 24) || std::memcmp(coff, "PE\0\0", 4) != 0) return false;
  image.sections = U16(coff + 6);
  const std::uint16_t optionalSize = U16(coff + 20);
  const std::uint64_t optionalAt = std::uint64_t{pe} + 24;
  std::uint8_t opt[240] = {};
  if (optionalSize < 96 || !src.Get(optionalAt, opt, std::min<std::size_t>(optionalSize, 240))) {
    return false;
  }
  const std::size_t dirs = U16(opt) == 0x20B ? 112 : 96;  // PE32+ or PE32
  if (dirs + 24 > optionalSize || U32(opt + dirs - 4) < 3) return false;
  image.sectionTableAt = optionalAt + optionalSize;
  image.resourceRva = U32(opt + dirs + 16);
  return image.resourceRva != 0;
}

// Turns an address of the loaded image into an offset of the file.
bool FileOffset(const Source& src, const PeImage& image, std::uint32_t rva, std::uint64_t& at) {
  for (std::uint16_t i = 0; i < image.sections; ++i) {
    std::uint8_t s[40];
    if (!src.Get(image.sectionTableAt + 40ull * i, s, 40)) return false;
    const std::uint64_t va = U32(s + 12);
    const std::uint64_t span = std::max(U32(s + 8), U32(s + 16));  // virtual and raw size
    if (rva >= va && rva < va + span) {
      at = (rva - va) + U32(s + 20);
      return true;
    }
  }
  return false;
}

// The directory entry that a level of the resource tree leads to: RT_VERSION (16) at the type
// level, the first entry at the name and language levels. False when there is none.
bool NextResourceLevel(const Source& src, std::uint64_t root, int level, std::uint64_t& dir) {
  std::uint8_t d[16];
  if (!src.Get(dir, d, 16)) return false;
  const std::uint32_t count = std::min<std::uint32_t>(U16(d + 12) + U16(d + 14), 4096);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t e[8];
    if (!src.Get(dir + 16 + 8ull * i, e, 8)) return false;
    const std::uint32_t id = U32(e), target = U32(e + 4);
    if (level == 0 && id != 16) continue;  // a named type has the high bit set: not 16 either
    const bool subdirectory = (target & 0x80000000u) != 0;
    if (subdirectory != (level < 2)) return false;
    dir = root + (target & 0x7FFFFFFFu);
    return true;
  }
  return false;
}

TFound FindInPe(const Source& src) {
  PeImage image;
  std::uint64_t root = 0;
  if (!ReadPeHeaders(src, image) || !FileOffset(src, image, image.resourceRva, root)) return kNone;
  // Three levels: type, name, language.
  std::uint64_t dir = root;
  for (int level = 0; level < 3; ++level) {
    if (!NextResourceLevel(src, root, level, dir)) return kNone;
  }
  std::uint8_t entry[16];
  std::uint64_t data = 0;
  if (!src.Get(dir, entry, 16) || !FileOffset(src, image, U32(entry), data)) return kNone;
  const std::uint32_t size = U32(entry + 4);
  return size <= 0xFFFF ? TFound{data, size} : kNone;
}

}  // namespace

std::pair<std::uint64_t, std::uint32_t> FindVersionResource(TFileReader read, void* context) {
  const Source src{read, context};
  std::uint8_t magic[8];
  if (!src.Get(0, magic, 8)) return kNone;
  if (std::memcmp(magic,
                  "\x7F"
                  "ELF",
                  4) == 0)
    return FindInElf(src, magic);
  if (magic[0] == 'M' && magic[1] == 'Z') return FindInPe(src);
  return kNone;
}

}  // namespace fw
