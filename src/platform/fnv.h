// FNV-1a: a small, fast hash of bytes, for check sums of files we write ourselves and for keys.
// It finds damage and cut-short files, not tampering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw {

inline constexpr std::uint32_t kFnv32Start = 2166136261U;
inline constexpr std::uint64_t kFnv64Start = 14695981039346656037ULL;

// The hash of `size` bytes at `data`, going on from `h` (a hash of the bytes before them).
inline std::uint32_t Fnv1a32(const void* data, std::size_t size, std::uint32_t h = kFnv32Start) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= 16777619U;
  }
  return h;
}

inline std::uint32_t Fnv1a32(std::string_view bytes, std::uint32_t h = kFnv32Start) {
  return Fnv1a32(bytes.data(), bytes.size(), h);
}

inline std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t h = kFnv64Start) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace fw
