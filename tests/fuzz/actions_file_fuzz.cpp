// actions.csv in every encoding it may come in (UTF-8 with or without a mark, UTF-16 little or
// big endian by their marks, the ANSI code page): what loads has a file; the problems are
// lines of the file, in order; saving what loaded and reading it again gives the same actions.
#include "app/actions.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw::fuzz {

namespace {
bool SavesAsItIs(const std::u16string& text) {
  const std::string utf8 = Utf16ToUtf8(text);
  return IsValidUtf8(utf8) && Utf8ToUtf16(utf8) == text;
}
}  // namespace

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
    // A text is saved as it was read only where its UTF-8 reads back as the same text. Code
    // units that are half of no pair have no UTF-8 of their own, and those standing for bytes
    // that were not UTF-8 (U+DC80..U+DCFF) give those bytes back, which can make a valid
    // sequence when two of them come from a UTF-16 file (DC DC, DC 80 -> U+0700).
    savable = savable && SavesAsItIs(action.Event) && SavesAsItIs(action.File);
  }
  if (savable) {
    const TActionsFile again = ParseActionsFile(SerializeActions(file.Actions));
    FW_FUZZ_CHECK(again.Actions == file.Actions);
    FW_FUZZ_CHECK(again.Problems.empty());
  }
  return 0;
}

}  // namespace fw::fuzz
