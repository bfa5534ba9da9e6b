// Byte strings for tests of file formats.
#pragma once

#include <cstddef>
#include <string>

namespace fw::test {

// All the bytes of a literal, zeros included, without the terminating one.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

}  // namespace fw::test
