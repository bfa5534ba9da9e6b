// Conversions between the core's UTF-16 text and bytes.
//
// Names on Linux are bytes, not text. Bytes that are not valid UTF-8 are carried as lone
// surrogates U+DC80..U+DCFF (one per byte) and turned back into the same bytes, so a path
// survives the round trip byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fw {

std::u16string Utf8ToUtf16(std::string_view bytes);
// Appends to `out` (avoids a temporary on hot paths).
void AppendUtf8AsUtf16(std::string_view bytes, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16AsUtf8(std::u16string_view text, std::string& out);

bool IsValidUtf8(std::string_view bytes);

// For literals and numbers in messages.
std::u16string AsciiToUtf16(std::string_view ascii);
// Windows-1252 (Latin-1 with printable signs in 0x80..0x9F) to UTF-16.
std::u16string Windows1252ToUtf16(std::string_view bytes);
std::u16string IntToU16(long long value);
// 1234567 -> "1,234,567": figures in texts read by people (not by locale).
std::u16string IntToU16Grouped(long long value);

// ASCII letters a-z / A-Z only, as the system's case rules for names and keys.
char16_t AsciiLower(char16_t c);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
std::u16string LowerAscii(std::u16string text);

// Removes leading and trailing characters whose code is 32 or less.
std::u16string TrimControlAndSpace(std::u16string_view text);

}  // namespace fw
