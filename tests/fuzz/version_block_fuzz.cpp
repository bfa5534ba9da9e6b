// The version resource: a VS_VERSIONINFO block as it is, and a program file (ELF section or PE
// resource) whose block is found and read as the program reads its own. The block lies in an
// allocation of exactly its size, so any read past it is found; every value found lies within.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_targets.h"
#include "platform/version_block.h"

namespace fw::fuzz {
namespace {

struct TMemoryFile {
  const std::uint8_t* data;
  std::size_t size;
};

bool ReadMemory(void* context, std::uint64_t offset, void* into, std::size_t n) {
  const auto* file = static_cast<const TMemoryFile*>(context);
  if (offset > file->size || n > file->size - offset) return false;
  std::memcpy(into, file->data + offset, n);
  return true;
}

// What the program reads: the fixed information, the first translation and its strings.
void ReadLikeTheProgram(const std::uint8_t* bytes, std::size_t size) {
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(block.get(), bytes, size);
  const auto* begin = block.get();
  // An empty value may lie anywhere (an empty text is a zero of the reader's own).
  auto within = [&](const void* value, std::size_t n) {
    if (n == 0) return true;
    const auto* p = static_cast<const std::uint8_t*>(value);
    return p >= begin && p <= begin + size && n <= static_cast<std::size_t>(begin + size - p);
  };
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (QueryVersionBlock(begin, size, u"\\", &value, &length)) FW_FUZZ_CHECK(within(value, length));
  std::u16string prefix = u"\\StringFileInfo\\040904E4";
  if (QueryVersionBlock(begin, size, u"\\VarFileInfo\\Translation\\", &value, &length)) {
    FW_FUZZ_CHECK(within(value, length));
    if (length >= 4) {
      std::uint16_t translation[2];
      std::memcpy(translation, value, 4);
      char key[16];
      std::snprintf(key, sizeof key, "%.4X%.4X", translation[0], translation[1]);
      prefix = u"\\StringFileInfo\\" + std::u16string(key, key + 8);
    }
  }
  for (const char16_t* name :
       {u"\\CompanyName", u"\\ProductName", u"\\FileVersion", u"\\stringfileinfo", u"\\\\\\"}) {
    if (!QueryVersionBlock(begin, size, prefix + name, &value, &length)) continue;
    // Text: code units (binary: bytes); the program reads up to the length, two bytes each,
    // and never past the block's end.
    FW_FUZZ_CHECK(within(value, std::size_t{length} * 2) || within(value, length));
    if (length == 0) continue;
    const auto* p = static_cast<const std::uint8_t*>(value);
    const std::size_t units =
        std::min<std::size_t>(length, static_cast<std::size_t>(begin + size - p) / 2);
    std::u16string text;
    for (std::size_t i = 0; i < units && (p[2 * i] != 0 || p[2 * i + 1] != 0); ++i)
      text.push_back(static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
  }
}

}  // namespace

int FuzzVersionBlock(const std::uint8_t* data, std::size_t size) {
  ReadLikeTheProgram(data, size);
  TMemoryFile file{data, size};
  const auto [offset, length] = FindVersionResource(&ReadMemory, &file);
  if (length > 0 && offset <= size && length <= size - offset) {
    ReadLikeTheProgram(data + offset, length);
  }
  return 0;
}

}  // namespace fw::fuzz
