// Text decoding: names and files as bytes. Bytes become text and the same bytes again (names
// that are not UTF-8 survive byte for byte); every decoder takes any bytes; lines hold no
// line breaks.
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw::fuzz {

int FuzzTextDecoding(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = Utf8ToUtf16(bytes);
  FW_FUZZ_CHECK(Utf16ToUtf8(text) == bytes);
  FW_FUZZ_CHECK(IsValidUtf8(bytes) == IsValidUtf8(Utf16ToUtf8(text)));
  if (IsValidUtf8(bytes) && bytes.substr(0, 3) != "\xEF\xBB\xBF") {
    FW_FUZZ_CHECK(DecodeUtf8OrFallback(bytes) == text);
  }
  for (const std::u16string& decoded :
       {DecodeUtf8Text(bytes), DecodeByMarkOrAnsi(bytes), DecodeUtf8OrFallback(bytes)}) {
    for (const auto& line : SplitLines(decoded)) {
      FW_FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string::npos);
    }
  }
  FW_FUZZ_CHECK(Windows1252ToUtf16(bytes).size() == bytes.size());
  const std::u16string trimmed = TrimControlAndSpace(text);
  FW_FUZZ_CHECK(trimmed.empty() || (trimmed.front() > 32 && trimmed.back() > 32));
  return 0;
}

}  // namespace fw::fuzz
