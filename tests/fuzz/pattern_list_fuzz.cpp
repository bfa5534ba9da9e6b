// The pattern list and the mask compiler, against a plain reference matcher: every mask the
// compiler accepts matches exactly the names the reference matches, the masks it refuses are
// the ones the reference finds faulty, and the cached matcher answers as the plain test does.
#include <optional>

#include "app/pattern_list.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

std::u32string CodePointsOf(std::u16string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

char32_t Lower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c + 32 : c;
}
char32_t Upper(char32_t c) {
  return c >= U'a' && c <= U'z' ? c - 32 : c;
}

// One element of a mask, as the documentation of pattern_list.h describes it.
struct TRefStep {
  enum Kind { Star, One, Literal, Set } kind = Literal;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// The steps of a mask, or nothing when it is faulty: a set never closed, an empty set, a "-"
// first in a set, more than 30 star groups.
std::optional<std::vector<TRefStep>> RefParse(const std::u32string& m) {
  std::vector<TRefStep> steps;
  int stars = 0;
  for (std::size_t i = 0; i < m.size();) {
    TRefStep s;
    if (m[i] == U'*') {
      if (++stars > 30) return std::nullopt;
      s.kind = TRefStep::Star;
      while (i < m.size() && (m[i] == U'*' || m[i] == U'?'))
        ++i;
    } else if (m[i] == U'?') {
      s.kind = TRefStep::One;
      ++i;
    } else if (m[i] == U'[') {
      s.kind = TRefStep::Set;
      ++i;
      if (i < m.size() && m[i] == U'!') s.negated = true, ++i;
      bool closed = false;
      while (i < m.size() && !closed) {
        if (m[i] == U']') {
          if (s.ranges.empty()) return std::nullopt;
          closed = true;
        } else if (m[i] == U'-' && s.ranges.empty()) {
          return std::nullopt;
        } else if (i + 2 < m.size() && m[i + 1] == U'-' && m[i + 2] != U']') {
          s.ranges.emplace_back(m[i], m[i + 2]);
          i += 2;
        } else {
          s.ranges.emplace_back(m[i], m[i]);
        }
        ++i;
      }
      if (!closed) return std::nullopt;
    } else {
      s.ch = m[i++];
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

bool InSet(const TRefStep& s, char32_t c) {
  for (const auto& [lo, hi] : s.ranges) {
    for (char32_t v : {c, Lower(c), Upper(c)}) {
      if (v >= lo && v <= hi) return !s.negated;
    }
  }
  return s.negated;
}

// Whole-name matching by the definition, with a table of what was tried.
bool RefMatches(const std::vector<TRefStep>& steps, const std::u32string& name) {
  const std::size_t t = steps.size(), n = name.size();
  std::vector<signed char> memo((t + 1) * (n + 1), -1);
  auto match = [&](auto&& self, std::size_t ti, std::size_t ni) -> bool {
    signed char& m = memo[ti * (n + 1) + ni];
    if (m >= 0) return m != 0;
    bool r = false;
    if (ti == t) {
      r = ni == n;
    } else if (steps[ti].kind == TRefStep::Star) {
      r = self(self, ti + 1, ni) || (ni < n && self(self, ti, ni + 1));
    } else if (ni < n) {
      const TRefStep& s = steps[ti];
      const bool one = s.kind == TRefStep::One ||
                       (s.kind == TRefStep::Literal && Lower(s.ch) == Lower(name[ni])) ||
                       (s.kind == TRefStep::Set && InSet(s, name[ni]));
      r = one && self(self, ti + 1, ni + 1);
    }
    m = r ? 1 : 0;
    return r;
  };
  return match(match, 0, 0);
}

}  // namespace

int FuzzPatternList(const std::uint8_t* data, std::size_t size) {
  const auto parts = SplitInput(data, size, 2);
  const std::u16string list = Utf8ToUtf16(parts[0]);
  std::vector<std::u16string> names;
  if (parts.size() > 1) {
    std::string_view rest = parts[1];
    for (std::size_t at; (at = rest.find('\n')) != std::string_view::npos;) {
      names.push_back(Utf8ToUtf16(rest.substr(0, at)));
      rest.remove_prefix(at + 1);
    }
    names.push_back(Utf8ToUtf16(rest));
  }
  std::vector<std::optional<TFileMask>> masks;
  for (const auto& text : SplitPatternList(list)) {
    const auto steps = RefParse(CodePointsOf(text));
    std::optional<TFileMask> mask;
    try {
      mask.emplace(text);
    } catch (const EMaskError&) {
    }
    FW_FUZZ_CHECK(mask.has_value() == steps.has_value());
    if (!mask) break;  // the list test stops at its first faulty mask
    for (const auto& name : names) {
      if (name.size() > 512 || steps->size() > 512) continue;
      FW_FUZZ_CHECK(mask->Matches(name) == RefMatches(*steps, CodePointsOf(name)));
    }
    masks.push_back(std::move(mask));
  }
  TPatternMatcher cached;
  for (int round = 0; round < 2; ++round) {
    for (const auto& name : names) {
      std::optional<bool> plain, kept;
      try {
        plain = MatchesPatternList(name, list);
      } catch (const EMaskError&) {
      }
      try {
        kept = cached.Matches(name, list);
      } catch (const EMaskError&) {
      }
      FW_FUZZ_CHECK(plain == kept);
    }
  }
  return 0;
}

}  // namespace fw::fuzz
