/*
 * Converts between UTF-8 and UTF-16 so that invalid bytes survive: each byte that does not start a
 * valid sequence becomes U+DC00 plus the byte, and turns back into that same byte.
 * ValidSequenceLength is the one decoder used by both AppendUtf8AsUtf16 and IsValidUtf8. The rest
 * are ASCII-only helpers: widening, case folding, comparison, number formatting and trimming.
 */
#include "platform/text.h"

#include <cstdio>

namespace fw {
namespace {

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the byte at p does not start one.
std::size_t ValidSequenceLength(const unsigned char* p, std::size_t left, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // C0 and C1 are excluded because they can only start overlong forms, and F5..FF because they
  // would exceed U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // min rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), and encoded
  // surrogates such as ED A0 80 are rejected, so their bytes are kept one by one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  out.reserve(out.size() + left);
  while (left > 0) {
    if (*p < 0x80) {  // ASCII runs are the common case
      out.push_back(*p);
      ++p, --left;
      continue;
    }
    char32_t cp;
    std::size_t len = ValidSequenceLength(p, left, cp);
    if (len == 0) {
      // Only bytes 0x80..0xFF reach this point, so the result is always in U+DC80..U+DCFF.
      out.push_back(static_cast<char16_t>(0xDC00 + *p));  // a lone byte, kept as a surrogate
      ++p, --left;
      continue;
    }
    if (cp >= 0x10000) {
      // For example, U+1F600 becomes 0xF600, which gives the high unit 0xD83D and the low unit
      // 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    p += len, left -= len;
  }
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  AppendUtf8AsUtf16(bytes, out);
  return out;
}

void AppendUtf16AsUtf8(std::u16string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Only a high surrogate that is directly followed by a low one is combined into a single code
    // point.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(static_cast<char>(c - 0xDC00));  // a byte that was not UTF-8
      continue;
    }
    // Other lone surrogates are written as their three-byte form, so nothing is lost.
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(text, out);
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    char32_t cp;
    std::size_t len = ValidSequenceLength(p, left, cp);
    if (len == 0) return false;
    p += len, left -= len;
  }
  return true;
}

std::u16string Windows1252ToUtf16(std::string_view bytes) {
  static const char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x80..0x9F come from the table; every other byte keeps its value as its code point.
    out.push_back(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b);
  }
  return out;
}

std::u16string AsciiToUtf16(std::string_view ascii) {
  // Each char is widened to one code unit, which is correct only for ASCII input.
  return {ascii.begin(), ascii.end()};
}

std::u16string IntToU16(long long value) {
  char buf[32];
  // 32 bytes is more than enough for any long long, which needs at most 20 characters including
  // the sign.
  std::snprintf(buf, sizeof buf, "%lld", value);
  return AsciiToUtf16(buf);
}

std::u16string IntToU16Grouped(long long value) {
  const std::u16string digits = IntToU16(value);
  const std::size_t sign = !digits.empty() && digits[0] == u'-' ? 1 : 0;
  std::u16string out(digits, 0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    // For "-1234567" (sign 1, size 8), commas go before indexes 2 and 5, giving "-1,234,567"; the
    // check i > sign prevents a leading comma.
    if (i > sign && (digits.size() - i) % 3 == 0) out.push_back(u',');
    out.push_back(digits[i]);
  }
  return out;
}

char16_t AsciiLower(char16_t c) {
  // Adding 32 maps A-Z onto a-z; every other code unit, including non-ASCII letters, is returned
  // unchanged.
  return (c >= u'A' && c <= u'Z') ? c + 32 : c;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::u16string LowerAscii(std::u16string text) {
  for (auto& c : text)
    c = AsciiLower(c);
  return text;
}

std::u16string TrimControlAndSpace(std::u16string_view text) {
  // When every character is 32 or below, b reaches e and the result is empty.
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] <= 32)
    ++b;
  while (e > b && text[e - 1] <= 32)
    --e;
  return std::u16string(text.substr(b, e - b));
}

}  // namespace fw
