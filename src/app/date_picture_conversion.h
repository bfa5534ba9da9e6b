// Turns the platforms' own date and time patterns into the program's format language, in which
// letters mean the same in either case, "m" after an hour means minutes, "/" and ":" stand for
// the regional separators and quoted text is copied.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// A POSIX strftime pattern ("%d.%m.%Y", "%I:%M:%S %p"). `separator` is the regional separator
// that "/" (date) or ":" (time) stands for: its occurrences in the pattern become that sign.
std::u16string FromPosixPattern(std::u16string_view pattern, char16_t separator, bool isTime);

// A Windows picture ("dd.MM.yyyy", "h:mm:ss tt", "dddd, MMMM d, yyyy").
std::u16string FromWindowsPicture(std::u16string_view picture, char16_t separator, bool isTime);

// The first sign between two fields of a pattern, such as "." in "%d.%m.%Y"; `fallback` when
// there is none.
char16_t PosixPatternSeparator(std::u16string_view pattern, char16_t fallback);

// The long time format without its seconds: the short time format.
std::u16string WithoutSeconds(const std::u16string& longTime);

}  // namespace fw
