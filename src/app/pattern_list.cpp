#include "app/pattern_list.h"

#include <algorithm>

#include "app/quoted_text.h"

#include "platform/text.h"

namespace fw {
namespace {

constexpr int kMaxStarGroups = 30;

// Letters a-z compare without regard to case.
char32_t Fold(char32_t c) {
  return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

// Code points of a UTF-16 text; a lone surrogate stands for itself.
std::u32string CodePoints(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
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

}  // namespace

EMaskError::EMaskError(const std::u16string& mask, int position)
    : Exception(u"'" + mask + u"' is an invalid mask at (" + IntToU16(position) + u")") {}

std::vector<std::u16string> SplitPatternList(std::u16string_view text) {
  std::vector<std::u16string> items;
  auto isBlank = [](char16_t c) { return c >= 1 && c <= 32; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && isBlank(text[i]))
    ++i;
  while (i < n) {
    std::u16string item;
    if (text[i] == u'"') {
      TQuotedText quoted = ReadQuoted(text, i, true);
      item = std::move(quoted.Text);
      i = quoted.Next;
    } else {
      while (i < n && !isBlank(text[i]) && text[i] != u';')
        item.push_back(text[i++]);
    }
    items.push_back(std::move(item));
    while (i < n && isBlank(text[i]))
      ++i;
    if (i < n && text[i] == u';') {
      ++i;
      while (i < n && isBlank(text[i]))
        ++i;
      if (i == n) items.emplace_back();  // a ";" at the very end adds one empty item
    }
  }
  return items;
}

// Reads a mask into steps; a fault is reported at its 1-based position in UTF-16 code units,
// as the user sees the mask.
class TFileMask::TParser {
 public:
  explicit TParser(std::u16string_view maskText) : mask_(maskText), m_(CodePoints(maskText)) {}

  std::vector<Step> Steps() {
    std::vector<Step> steps;
    while (i_ < m_.size()) {
      const char32_t c = m_[i_];
      if (c == U'*') {
        if (++starGroups_ > kMaxStarGroups) Fault(i_);
        steps.emplace_back(Kind::Star);
        // "*" followed by any mix of "*" and "?" is one "*".
        while (i_ < m_.size() && (m_[i_] == U'*' || m_[i_] == U'?'))
          ++i_;
      } else if (c == U'?') {
        steps.emplace_back(Kind::AnyOne);
        ++i_;
      } else if (c == U'[') {
        steps.push_back(Set());
      } else {
        Step literal(Kind::Literal);
        literal.ch = c;
        steps.push_back(literal);
        ++i_;
      }
    }
    return steps;
  }

 private:
  // "[abc]", "[a-z]", "[!a-z]", from its "[" to its "]".
  Step Set() {
    Step set(Kind::Set);
    ++i_;
    if (i_ < m_.size() && m_[i_] == U'!') {
      set.negated = true;
      ++i_;
    }
    while (i_ < m_.size()) {
      if (m_[i_] == U']') {
        if (set.ranges.empty()) Fault(i_);
        ++i_;
        return set;
      }
      // A "-" with nothing before it in the set; elsewhere one that joins nothing is itself.
      if (m_[i_] == U'-' && set.ranges.empty()) Fault(i_);
      const char32_t from = m_[i_];
      if (i_ + 2 < m_.size() && m_[i_ + 1] == U'-' && m_[i_ + 2] != U']') {
        // A range whose end is below its start adds nothing, but it is not empty.
        set.ranges.emplace_back(from, m_[i_ + 2]);
        i_ += 3;
      } else {
        set.ranges.emplace_back(from, from);
        ++i_;
      }
    }
    Fault(m_.size());  // never closed
  }

  [[noreturn]] void Fault(std::size_t codePoint) const {
    std::size_t units = 0;
    for (std::size_t k = 0; k < codePoint && k < m_.size(); ++k)
      units += m_[k] >= 0x10000 ? 2 : 1;
    throw EMaskError(mask_, static_cast<int>(units + 1));
  }

  const std::u16string mask_;
  const std::u32string m_;
  std::size_t i_ = 0;
  int starGroups_ = 0;
};

TFileMask::TFileMask(std::u16string_view maskText) : steps_(TParser(maskText).Steps()) {}

bool TFileMask::StepMatches(const Step& s, char32_t c) const {
  switch (s.kind) {
    case Kind::Literal:
      return Fold(s.ch) == Fold(c);
    case Kind::AnyOne:
      return true;
    case Kind::Set: {
      const char32_t folded = Fold(c);
      const char32_t other = (c >= U'a' && c <= U'z') ? c - 32 : folded;
      bool in = false;
      for (const auto& [lo, hi] : s.ranges) {
        if ((c >= lo && c <= hi) || (folded >= lo && folded <= hi) ||
            (other >= lo && other <= hi)) {
          in = true;
          break;
        }
      }
      return in != s.negated;
    }
    case Kind::Star:
      return false;
  }
  return false;
}

bool TFileMask::Matches(std::u16string_view nameText) const {
  const std::u32string name = CodePoints(nameText);
  // Greedy with a return to the last "*": linear in practice, never exponential.
  std::size_t n = 0, s = 0;
  std::size_t starStep = std::u32string::npos, starName = 0;
  while (n < name.size()) {
    if (s < steps_.size() && steps_[s].kind == Kind::Star) {
      starStep = s++;
      starName = n;
    } else if (s < steps_.size() && StepMatches(steps_[s], name[n])) {
      ++s, ++n;
    } else if (starStep != std::u32string::npos) {
      s = starStep + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (s < steps_.size() && steps_[s].kind == Kind::Star)
    ++s;
  return s == steps_.size();
}

// The masks as sets of states: a "*" may stand for nothing, so being at it is being after it
// too; it stays where it is on any character.
std::vector<char> TFileMask::StepsAfter(std::u16string_view folder, char16_t delimiter) const {
  const std::size_t n = steps_.size();
  std::vector<char> at(n + 1, 0), next(n + 1, 0);
  auto close = [&](std::vector<char>& set) {
    for (std::size_t i = 0; i < n; ++i) {
      if (set[i] && steps_[i].kind == Kind::Star) set[i + 1] = 1;
    }
  };
  at[0] = 1;
  close(at);
  std::u32string text = CodePoints(folder);
  text.push_back(delimiter);
  for (const char32_t c : text) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!at[i]) continue;
      if (steps_[i].kind == Kind::Star) {
        next[i] = 1;
        any = true;
      } else if (StepMatches(steps_[i], c)) {
        next[i + 1] = 1;
        any = true;
      }
    }
    if (!any) return next;  // nothing reached
    close(next);
    at.swap(next);
  }
  return at;
}

bool TFileMask::MatchesAllBelow(std::u16string_view folder, char16_t delimiter) const {
  // Every continuation matches when a step is reached from which on only "*" follow.
  std::size_t tail = steps_.size();
  while (tail > 0 && steps_[tail - 1].kind == Kind::Star)
    --tail;
  if (tail == steps_.size()) return false;
  const std::vector<char> at = StepsAfter(folder, delimiter);
  return std::any_of(at.begin() + static_cast<std::ptrdiff_t>(tail), at.end() - 1,
                     [](char reached) { return reached != 0; });
}

bool TFileMask::MatchesAnyBelow(std::u16string_view folder, char16_t delimiter) const {
  // A step reached before the end can take one character more, and a "*" more still.
  const std::vector<char> at = StepsAfter(folder, delimiter);
  return std::any_of(at.begin(), at.end() - 1, [](char reached) { return reached != 0; });
}

std::function<bool(std::u16string_view folder)> FoldersLeftOutBy(std::u16string_view include,
                                                                 std::u16string_view exclude) {
  std::vector<TFileMask> in, out;
  try {
    for (const auto& mask : SplitPatternList(include))
      in.emplace_back(mask);
    for (const auto& mask : SplitPatternList(exclude))
      out.emplace_back(mask);
  } catch (const EMaskError&) {
    return {};
  }
  if (in.empty()) in.emplace_back(u"*");  // an empty include list lets everything through
  // An include mask that begins with "*" can match below any folder; only an exclude mask that
  // ends with "*" can match everything below one.
  const bool byInclude =
      std::none_of(in.begin(), in.end(), [](const TFileMask& m) { return m.BeginsWithStar(); });
  const bool byExclude =
      std::any_of(out.begin(), out.end(), [](const TFileMask& m) { return m.EndsWithStar(); });
  if (!byInclude && !byExclude) return {};
  return [in = std::move(in), out = std::move(out), byInclude](std::u16string_view folder) {
    if (byInclude && std::none_of(in.begin(), in.end(), [&](const TFileMask& m) {
          return m.MatchesAnyBelow(folder, u'/');
        })) {
      return true;
    }
    return std::any_of(out.begin(), out.end(),
                       [&](const TFileMask& m) { return m.MatchesAllBelow(folder, u'/'); });
  };
}

bool MatchesPatternList(std::u16string_view name, std::u16string_view patternList) {
  for (const auto& pattern : SplitPatternList(patternList)) {
    if (TFileMask(pattern).Matches(name)) return true;
  }
  return false;
}

const TPatternMatcher::Entry& TPatternMatcher::Compiled(const std::u16string& patternList) {
  auto it = cache_.find(patternList);
  if (it != cache_.end()) return it->second;
  // Texts typed into a box come and go; keep the cache small.
  if (cache_.size() > 64) cache_.clear();
  Entry e;
  for (const auto& pattern : SplitPatternList(patternList)) {
    try {
      e.masks.emplace_back(pattern);
    } catch (const EMaskError& error) {
      e.fault = error;
      break;
    }
  }
  return cache_.emplace(patternList, std::move(e)).first->second;
}

bool TPatternMatcher::Matches(std::u16string_view name, const std::u16string& patternList) {
  const Entry& e = Compiled(patternList);
  for (const TFileMask& mask : e.masks) {
    if (mask.Matches(name)) return true;
  }
  // The masks before a faulty one did not match: the test reaches it and raises.
  if (e.fault) throw *e.fault;
  return false;
}

}  // namespace fw
