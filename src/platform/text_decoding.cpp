/*
 * Turns raw file bytes into UTF-16 text and splits that text into lines. The encoding comes from a
 * leading byte-order mark, from whether the bytes are valid UTF-8, or else from the ANSI code
 * page. DecodeUtf8OrFallback tries UTF-8 first and passes anything else to DecodeByMarkOrAnsi.
 */
#include "platform/text_decoding.h"

#include "platform/locale_info.h"
#include "platform/text.h"

namespace fw {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

std::u16string Utf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd last byte is dropped: with 5 bytes the loop pairs bytes 0-1 and 2-3, then stops at i=4.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

}  // namespace

std::u16string DecodeUtf8Text(std::string_view bytes) {
  if (StartsWith(bytes, kUtf8Bom)) bytes.remove_prefix(3);
  return Utf8ToUtf16(bytes);
}

std::u16string DecodeByMarkOrAnsi(std::string_view bytes) {
  if (StartsWith(bytes, kUtf8Bom)) return Utf8ToUtf16(bytes.substr(3));
  if (StartsWith(bytes, "\xFF\xFE")) return Utf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return Utf16(bytes.substr(2), true);
  return AnsiToUtf16(bytes);
}

std::u16string DecodeUtf8OrFallback(std::string_view bytes) {
  std::string_view body = bytes;
  if (StartsWith(body, kUtf8Bom)) body.remove_prefix(3);
  if (IsValidUtf8(body)) return Utf8ToUtf16(body);
  // The whole input goes on, mark included.
  return DecodeByMarkOrAnsi(bytes);
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR followed by LF counts as one break, so u"a\r\nb" gives "a" and "b" with no empty line
    // between them.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace fw
