// Reading text files that other programs may have written: byte-order marks, UTF-8, UTF-16
// and the system's ANSI code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

// UTF-8, a byte-order mark skipped; bytes that are not UTF-8 are kept (as on Linux names).
std::u16string DecodeUtf8Text(std::string_view bytes);
// The encoding its byte-order mark names (UTF-8, UTF-16 little or big endian), else the ANSI
// code page.
std::u16string DecodeByMarkOrAnsi(std::string_view bytes);
// UTF-8 when the content is valid UTF-8 (a mark skipped), else as DecodeByMarkOrAnsi.
std::u16string DecodeUtf8OrFallback(std::string_view bytes);

// Lines separated by CR LF, LF or CR; a break at the very end adds no empty line.
std::vector<std::u16string> SplitLines(std::u16string_view text);

}  // namespace fw
