// The fuzz targets: one entry per parser of outside input. Each takes any bytes, must neither
// crash nor read out of bounds, and checks what it can check (a round trip, a reference) with
// FW_FUZZ_CHECK. libFuzzer calls them through fuzz_entry.cpp; the ordinary tests feed them the
// seed corpora and every input that once found a fault (regression_tests.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fw::fuzz {

using TFuzzFunction = int (*)(const std::uint8_t* data, std::size_t size);

int FuzzPatternList(const std::uint8_t* data, std::size_t size);
int FuzzDateTimeFormat(const std::uint8_t* data, std::size_t size);
int FuzzDatePictures(const std::uint8_t* data, std::size_t size);
int FuzzActionsFile(const std::uint8_t* data, std::size_t size);
int FuzzLanguageFiles(const std::uint8_t* data, std::size_t size);
int FuzzVersionBlock(const std::uint8_t* data, std::size_t size);
int FuzzTextDecoding(const std::uint8_t* data, std::size_t size);
int FuzzNotifyBuffer(const std::uint8_t* data, std::size_t size);
int FuzzCommandLine(const std::uint8_t* data, std::size_t size);
int FuzzCsvQuoting(const std::uint8_t* data, std::size_t size);

struct TFuzzTarget {
  const char* name;  // also the folder of its corpus and regression inputs
  TFuzzFunction function;
};

inline constexpr TFuzzTarget kFuzzTargets[] = {
    {"pattern_list", &FuzzPatternList},     {"date_time_format", &FuzzDateTimeFormat},
    {"date_pictures", &FuzzDatePictures},   {"actions_file", &FuzzActionsFile},
    {"language_files", &FuzzLanguageFiles}, {"version_block", &FuzzVersionBlock},
    {"text_decoding", &FuzzTextDecoding},   {"notify_buffer", &FuzzNotifyBuffer},
    {"command_line", &FuzzCommandLine},     {"csv_quoting", &FuzzCsvQuoting},
};

// A broken promise of the code under test: said, then the process ends as a crash would, so
// that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFailure(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}
#define FW_FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fw::fuzz::FuzzFailure(#condition, __FILE__, __LINE__))

// The input's parts, split at a byte that seeds use as a divider (0xFF does not occur in
// UTF-8 text): at most `count` parts, the last one taking the rest.
inline std::vector<std::string_view> SplitInput(const std::uint8_t* data, std::size_t size,
                                                std::size_t count, char divider = '\xFF') {
  std::vector<std::string_view> parts;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (parts.size() + 1 < count) {
    const std::size_t at = rest.find(divider);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  parts.push_back(rest);
  return parts;
}

}  // namespace fw::fuzz
