// Every fuzz target on its seed corpus and on every input that once found a fault
// (tests/fuzz/regressions/<target>/): the ordinary tests keep the fixed faults fixed, under the
// sanitizers of the asan build and under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_targets.h"
#include "support/child_process.h"

namespace fw::fuzz {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FuzzInputs : public testing::TestWithParam<TFuzzTarget> {};

TEST_P(FuzzInputs, SeedsAndRegressionInputsPass) {
  int inputs = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::filesystem::path folder =
        std::filesystem::path(test::TestPath(FW_FUZZ_DIR)) / kind / GetParam().name;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string bytes = ReadAll(entry.path());
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(
          GetParam().function(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
          0);
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0) << "no seed for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, testing::ValuesIn(kFuzzTargets),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace fw::fuzz
