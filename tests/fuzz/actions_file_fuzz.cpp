// actions.csv in every encoding it may come in (UTF-8 with or without a mark, UTF-16 little or
// big endian by their marks, the ANSI code page): what loads has a file; the problems are
// lines of the file, in order; saving what loaded and reading it again gives the same actions.
#include "app/actions.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw::fuzz {

int FuzzActionsFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TActionsFile file = ParseActionsFile(bytes);
  const std::size_t lines = SplitLines(DecodeUtf8OrFallback(bytes)).size();
  std::size_t previous = 0;
  for (const auto& problem : file.Problems) {
    FW_FUZZ_CHECK(problem.Line > previous && problem.Line <= lines);
    previous = problem.Line;
  }
  bool savable = true;
  for (const auto& action : file.Actions) {
    FW_FUZZ_CHECK(!action.File.empty());
    FW_FUZZ_CHECK(action.Event.find(u'|') == std::u16string::npos);
    FW_FUZZ_CHECK(action.File.find(u'|') == std::u16string::npos);
    // Texts with code units that are half of no pair have no UTF-8 of their own.
    savable =
        savable && IsValidUtf8(Utf16ToUtf8(action.Event)) && IsValidUtf8(Utf16ToUtf8(action.File));
  }
  if (savable) {
    const TActionsFile again = ParseActionsFile(SerializeActions(file.Actions));
    FW_FUZZ_CHECK(again.Actions == file.Actions);
    FW_FUZZ_CHECK(again.Problems.empty());
  }
  return 0;
}

}  // namespace fw::fuzz
