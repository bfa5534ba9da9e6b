#include <gtest/gtest.h>

#include "app/pattern_list.h"
#include "platform/text.h"

namespace fw {
namespace {

struct SplitCase {
  const char* name;
  std::u16string text;
  std::vector<std::u16string> items;
};

class PatternListSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(PatternListSplit, SplitsAsTheListRulesSay) {
  EXPECT_EQ(SplitPatternList(GetParam().text), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternListSplit,
    testing::Values(SplitCase{"defaults", u"*.zip;*.rar", {u"*.zip", u"*.rar"}},
                    SplitCase{"empty", u"", {}}, SplitCase{"blank", u"   ", {}},
                    SplitCase{"space_ends_item", u"my file*.txt", {u"my", u"file*.txt"}},
                    SplitCase{"quoted_keeps_spaces", u"\"my file*.txt\"", {u"my file*.txt"}},
                    SplitCase{"doubled_quote", u"\"a\"\"b\";c", {u"a\"b", u"c"}},
                    SplitCase{"trailing_semicolon", u"*.txt;", {u"*.txt", u""}},
                    SplitCase{"two_semicolons", u"a;;b", {u"a", u"", u"b"}},
                    SplitCase{"blanks_around", u" \t a ; b\t", {u"a", u"b"}},
                    SplitCase{"leading_semicolon", u";a", {u"", u"a"}}),
    [](const auto& p) { return std::string(p.param.name); });

struct MatchCase {
  const char* name;
  std::u16string name_;
  std::u16string list;
  bool matches;
};

class PatternListMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(PatternListMatch, MatchesAndTheCachedMatcherAgrees) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchesPatternList(c.name_, c.list), c.matches);
  TPatternMatcher cached;
  EXPECT_EQ(cached.Matches(c.name_, c.list), c.matches);
  EXPECT_EQ(cached.Matches(c.name_, c.list), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternListMatch,
    testing::Values(
        MatchCase{"zip_excluded", u"archive.zip", u"*.zip;*.rar", true},
        MatchCase{"txt_not_excluded", u"notes.txt", u"*.zip;*.rar", false},
        MatchCase{"star_all", u"anything", u"*", true},
        MatchCase{"star_empty_name", u"", u"*", true},
        MatchCase{"ascii_case", u"a.txt", u"*.TXT", true},
        MatchCase{"non_ascii_case", u"\u00C9.txt", u"\u00E9*", false},
        MatchCase{"non_ascii_exact", u"\u00E9t\u00E9.txt", u"\u00E9*", true},
        MatchCase{"whole_name", u"sub\\report.txt", u"report.txt", false},
        MatchCase{"star_crosses_delimiter", u"sub\\report.txt", u"*report.txt", true},
        MatchCase{"question_one", u"ab", u"a?", true},
        MatchCase{"question_not_none", u"a", u"a?", false},
        MatchCase{"star_question_is_star", u"a", u"a*?", true},
        MatchCase{"question_star_needs_one", u"a", u"a?*", false},
        MatchCase{"unquoted_space", u"my file1.txt", u"my file*.txt", false},
        MatchCase{"quoted_space", u"my file1.txt", u"\"my file*.txt\"", true},
        MatchCase{"trailing_semicolon_same", u"x.txt", u"*.txt;", true},
        MatchCase{"trailing_semicolon_other", u"x.doc", u"*.txt;", false},
        MatchCase{"empty_list_nothing", u"x.doc", u"", false},
        MatchCase{"set", u"b1", u"[abc]1", true}, MatchCase{"set_miss", u"d1", u"[abc]1", false},
        MatchCase{"range", u"k", u"[a-z]", true}, MatchCase{"range_case", u"K", u"[a-z]", true},
        MatchCase{"negated", u"k", u"[!a-m]", false},
        MatchCase{"negated_hit", u"x", u"[!a-m]", true},
        MatchCase{"backwards_range_adds_nothing", u"m", u"[z-a]", false},
        MatchCase{"literal_dash_after_item", u"-", u"[a-]", true},
        MatchCase{"backtracking", u"aXbXcXd.txt", u"*X*X*.txt", true},
        MatchCase{"no_backtrack_blowup", std::u16string(40, u'a'), u"*a*a*a*a*a*a*a*a*b", false},
        MatchCase{"first_match_wins", u"a", u"a;[", true}),
    [](const auto& p) { return std::string(p.param.name); });

struct BadMask {
  const char* name;
  std::u16string list;
  std::u16string message;
};

class PatternListInvalid : public testing::TestWithParam<BadMask> {};

TEST_P(PatternListInvalid, RaisesWithTheMaskAndPosition) {
  const auto& c = GetParam();
  for (int cached = 0; cached < 2; ++cached) {
    try {
      TPatternMatcher m;
      if (cached) {
        m.Matches(u"x", c.list);
      } else {
        MatchesPatternList(u"x", c.list);
      }
      ADD_FAILURE() << "no error for " << c.name;
    } catch (const EMaskError& e) {
      EXPECT_EQ(e.Message(), c.message) << Utf16ToUtf8(e.Message());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternListInvalid,
    testing::Values(
        BadMask{"unclosed_set", u"*.[ab", u"'*.[ab' is an invalid mask at (6)"},
        BadMask{"empty_set", u"a[]", u"'a[]' is an invalid mask at (3)"},
        BadMask{"empty_negated_set", u"[!]", u"'[!]' is an invalid mask at (3)"},
        BadMask{"dash_first", u"[-a]", u"'[-a]' is an invalid mask at (2)"},
        BadMask{"reached_after_misses", u"*.doc;[", u"'[' is an invalid mask at (2)"},
        BadMask{"too_many_stars", u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a",
                u"'*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a' is an "
                u"invalid mask at (61)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PatternListInvalidEdges, ThirtyStarGroupsAreAllowedAndARunCountsOnce) {
  std::u16string thirty;
  for (int i = 0; i < 30; ++i)
    thirty += u"**a";
  EXPECT_NO_THROW(MatchesPatternList(u"x", thirty));
}

}  // namespace
}  // namespace fw
