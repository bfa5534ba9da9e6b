// A Windows command line made of arguments: each one comes back whole through
// CommandLineToArgvW and the C runtimes.
#pragma once

#include <string>

namespace fw {

inline std::u16string QuoteArgument(const std::u16string& a) {
  std::u16string q = u"\"";
  std::size_t slashes = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      ++slashes;
    } else if (c == u'"') {
      q.append(slashes * 2 + 1, u'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    q.push_back(c);
  }
  q.append(slashes, u'\\');
  q.push_back(u'"');
  return q;
}

}  // namespace fw
