// Include and exclude patterns: a list of file masks, and the test of a name against them.
//
// The list is split at ";" (items may be enclosed in double quotes, "" standing for one quote;
// an unquoted item also ends at a space or control character). A mask must match the whole
// name: "*" any run of characters (a run of "*" and "?" that begins with "*" acts as one "*"),
// "?" one character, "[abc]", "[a-z]", "[!a-z]" one character of (or not of) a set. Letters a-z
// compare without regard to case; everything else exactly.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error.h"

namespace fw {

// "'%s' is an invalid mask at (%d)": the mask and the 1-based position of the fault.
class EMaskError : public Exception {
 public:
  EMaskError(const std::u16string& mask, int position);
};

// Splits a pattern-list text into its patterns.
std::vector<std::u16string> SplitPatternList(std::u16string_view text);

// One mask, checked and ready to test names. The constructor throws EMaskError.
class TFileMask {
 public:
  explicit TFileMask(std::u16string_view mask);
  bool Matches(std::u16string_view name) const;
  // For the names below `folder` (`folder`, the delimiter, then one character or more): whether
  // the mask matches every one of them, and whether it can match any.
  bool MatchesAllBelow(std::u16string_view folder, char16_t delimiter) const;
  bool MatchesAnyBelow(std::u16string_view folder, char16_t delimiter) const;
  // Whether the mask begins, or ends, with "*".
  bool BeginsWithStar() const { return !steps_.empty() && steps_.front().kind == Kind::Star; }
  bool EndsWithStar() const { return !steps_.empty() && steps_.back().kind == Kind::Star; }

 private:
  enum class Kind { Literal, AnyOne, Set, Star };
  struct Step {
    explicit Step(Kind k) : kind(k) {}
    Kind kind;
    char32_t ch = 0;  // Literal
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Set
  };
  class TParser;
  bool StepMatches(const Step& s, char32_t c) const;
  // Which steps the mask can have reached after `folder` and the delimiter (one flag per step,
  // and one for the end); all false when none.
  std::vector<char> StepsAfter(std::u16string_view folder, char16_t delimiter) const;
  std::vector<Step> steps_;
};

// True when the name matches at least one pattern of the list (in list order; a faulty mask
// raises when the test reaches it).
bool MatchesPatternList(std::u16string_view name, std::u16string_view patternList);

// The same, with the checked masks of each list text kept for the next test: the result and
// the errors are exactly those of MatchesPatternList.
// The folders whose every entry the lists leave out: no include mask can match a name below
// one, or an exclude mask matches all of them. Folder names are relative, "/" between names.
// Empty when the lists cannot leave any folder out (an include mask that begins with "*", and
// no exclude mask that ends with one: the defaults), or hold a faulty mask.
std::function<bool(std::u16string_view folder)> FoldersLeftOutBy(std::u16string_view include,
                                                                 std::u16string_view exclude);

class TPatternMatcher {
 public:
  bool Matches(std::u16string_view name, const std::u16string& patternList);

 private:
  struct Entry {
    std::vector<TFileMask> masks;
    // A faulty mask after the good ones: tests that reach it raise its error.
    std::optional<EMaskError> fault;
  };
  const Entry& Compiled(const std::u16string& patternList);
  std::unordered_map<std::u16string, Entry> cache_;
};

}  // namespace fw
