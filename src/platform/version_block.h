// The VS_VERSIONINFO structure of a version resource: a tree of nodes, each with a length, a
// value length, a type (1 text, 0 binary), a UTF-16 key, a value and children, all on 4-byte
// boundaries. This parser serves Linux (and tests everywhere); Windows reads it with
// VerQueryValueW. The builder makes the block that Linux programs carry in their file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// Looks up a sub-block path in a block of `size` bytes. "\" is the root's value (the fixed
// file information); names compare without regard to case; empty path components are ignored.
// For text, length counts code units including the terminating zero (a text cut off at the
// end of its node has none, and is as long as what is there). Every length in the block is
// checked against what is left of its parent and of the block: a damaged block (a root longer
// than `size`, a node longer than its parent) finds nothing.
bool QueryVersionBlock(const void* block, std::size_t size, std::u16string_view subBlock,
                       const void** value, std::uint32_t* length);

struct TVersionStringTable {
  std::u16string Key;  // "040904E4"
  std::vector<std::pair<std::u16string, std::u16string>> Strings;
};

struct TVersionInfoDescription {
  std::uint16_t FileVersion[4] = {0, 0, 0, 0};
  std::uint16_t ProductVersion[4] = {0, 0, 0, 0};
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Translations;  // language, code page
  std::vector<TVersionStringTable> Tables;
};

std::vector<std::uint8_t> BuildVersionBlock(const TVersionInfoDescription& description);

// Where the version resource lies in a program file: the ".fw_version" section of an ELF file
// or the RT_VERSION resource of a PE file. `read` copies n bytes at an offset of the file and
// returns false when it cannot. Returns {offset, size}, or {0, 0} when there is none.
using TFileReader = bool (*)(void* context, std::uint64_t offset, void* into, std::size_t n);
std::pair<std::uint64_t, std::uint32_t> FindVersionResource(TFileReader read, void* context);

inline constexpr char kVersionSectionName[] = ".fw_version";

}  // namespace fw
