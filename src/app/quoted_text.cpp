/*
 * Collects the characters after an opening quote up to its match, optionally reading a doubled
 * quote as one; "a""b"x read from 0 gives a"b and Next 6.
 */
#include "app/quoted_text.h"

namespace fw {

TQuotedText ReadQuoted(std::u16string_view text, std::size_t open, bool doubledIsOne) {
  const char16_t quote = text[open];
  TQuotedText r{{}, text.size()};
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != quote) {
      r.Text.push_back(text[i]);
    } else if (doubledIsOne && i + 1 < text.size() && text[i + 1] == quote) {
      r.Text.push_back(quote);
      ++i;
    } else {
      r.Next = i + 1;
      break;
    }
  }
  return r;
}

}  // namespace fw
