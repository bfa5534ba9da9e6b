// Quoted text, as the pattern lists, the Windows date pictures and the date/time format
// language write it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fw {

struct TQuotedText {
  std::u16string Text;  // what the quotes enclose
  std::size_t Next;     // the position after the closing quote; the end when there is none
};

// Reads the quoted text that opens at `open` (the quote sign there closes it too). With
// `doubledIsOne`, two quote signs in a row stand for one quote sign inside the text.
TQuotedText ReadQuoted(std::u16string_view text, std::size_t open, bool doubledIsOne);

}  // namespace fw
