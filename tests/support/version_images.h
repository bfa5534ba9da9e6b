// Version blocks and program files made byte by byte, for tests of the version reader with
// damaged input: nodes with any lengths, and the smallest PE file that carries a block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw::test {

using TBytes = std::vector<std::uint8_t>;

inline void Put16(TBytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
inline void Put32(TBytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Set16(TBytes& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
inline void Set32(TBytes& out, std::size_t at, std::uint32_t v) {
  Set16(out, at, v & 0xFFFF);
  Set16(out, at + 2, v >> 16);
}
inline void Pad4(TBytes& out) {
  while (out.size() % 4 != 0)
    out.push_back(0);
}

// One node of a VS_VERSIONINFO tree: its length covers exactly what is written (no padding
// after the last child), the value's bytes are given as they are.
inline TBytes VersionNode(std::u16string_view key, bool text, std::uint16_t valueLength,
                          std::string_view value, const std::vector<TBytes>& children = {}) {
  TBytes out;
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, text ? 1 : 0);
  for (char16_t c : key)
    Put16(out, c);
  Put16(out, 0);
  Pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  Set16(out, 0, static_cast<std::uint32_t>(out.size()));
  return out;
}

// A 64-bit PE file whose one section holds a resource tree with one RT_VERSION resource: the
// block, with `claimedSize` as the size its data entry gives.
inline TBytes PeWithVersionBlock(const TBytes& block, std::uint32_t claimedSize) {
  constexpr std::uint32_t kPe = 0x40, kOptional = kPe + 24, kOptionalSize = 240;
  constexpr std::uint32_t kSectionTable = kOptional + kOptionalSize, kRaw = 0x200, kRva = 0x1000;
  TBytes f(kRaw, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Set32(f, 0x3C, kPe);
  f[kPe] = 'P';
  f[kPe + 1] = 'E';
  Set16(f, kPe + 4, 0x8664);
  Set16(f, kPe + 6, 1);  // sections
  Set16(f, kPe + 20, kOptionalSize);
  Set16(f, kOptional, 0x20B);            // PE32+
  Set32(f, kOptional + 108, 16);         // data directories
  Set32(f, kOptional + 112 + 16, kRva);  // resources
  Set32(f, kOptional + 112 + 20, 0x58 + static_cast<std::uint32_t>(block.size()));
  const std::uint32_t sectionSize = 0x58 + static_cast<std::uint32_t>(block.size());
  f[kSectionTable] = '.';
  f[kSectionTable + 1] = 'r';
  Set32(f, kSectionTable + 8, sectionSize);   // virtual size
  Set32(f, kSectionTable + 12, kRva);         // address
  Set32(f, kSectionTable + 16, sectionSize);  // raw size
  Set32(f, kSectionTable + 20, kRaw);         // file offset
  TBytes r(0x58, 0);
  auto directory = [&](std::uint32_t at, std::uint32_t id, std::uint32_t target) {
    Set16(r, at + 14, 1);  // one entry by number
    Set32(r, at + 16, id);
    Set32(r, at + 20, target);
  };
  directory(0x00, 16, 0x80000000u | 0x18);  // RT_VERSION
  directory(0x18, 1, 0x80000000u | 0x30);   // name 1
  directory(0x30, 0x409, 0x48);             // language: the data entry
  Set32(r, 0x48, kRva + 0x58);
  Set32(r, 0x4C, claimedSize);
  f.insert(f.end(), r.begin(), r.end());
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

}  // namespace fw::test
