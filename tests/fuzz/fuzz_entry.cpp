// libFuzzer's entry for one target: FW_FUZZ_FUNCTION names it (set by CMake per program).
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fw::fuzz::FW_FUZZ_FUNCTION(data, size);
}
