/*
 * Tests the parsing and matching of semicolon-separated mask lists, the errors raised for faulty
 * masks, and the rule that finds folders a pair of include and exclude lists can skip.
 * SplitPatternList, MatchesPatternList and TPatternMatcher::Matches are driven from the same
 * tables, so the free functions and a reused matcher must agree case by case. FoldersLeftOutBy is
 * checked both against expected answers and against MatchesPatternList itself, which keeps the two
 * from drifting apart.
 */
#include <gtest/gtest.h>

#include "app/pattern_list.h"
#include "platform/text.h"

namespace fw {
namespace {

// A list text and the exact items it must split into; the name becomes the suffix of the test's
// name.
struct SplitCase {
  const char* name;
  std::u16string text;
  std::vector<std::u16string> items;
};

class PatternListSplit : public testing::TestWithParam<SplitCase> {};

// Compared as whole vectors, so the empty items left by extra semicolons must appear in place,
// while a blank-only text gives no items at all.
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

// The file name is name_ because name already holds the case label.
struct MatchCase {
  const char* name;
  std::u16string name_;
  std::u16string list;
  bool matches;
};

class PatternListMatch : public testing::TestWithParam<MatchCase> {};

// The matcher is asked twice with the same list, so the second answer also covers whatever state
// the first call left in it.
TEST_P(PatternListMatch, MatchesAndTheCachedMatcherAgrees) {
  const auto& c = GetParam();
  EXPECT_EQ(MatchesPatternList(c.name_, c.list), c.matches);
  TPatternMatcher cached;
  EXPECT_EQ(cached.Matches(c.name_, c.list), c.matches);
  EXPECT_EQ(cached.Matches(c.name_, c.list), c.matches);
}

// "first_match_wins" passes only because the masks are tried in order and the search stops at "a",
// before the faulty "[" is read. "no_backtrack_blowup" runs 40 letters against eight stars and
// must end with a plain false.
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

// The expected message quotes only the failing mask and gives a 1-based position.
struct BadMask {
  const char* name;
  std::u16string list;
  std::u16string message;
};

class PatternListInvalid : public testing::TestWithParam<BadMask> {};

// The first pass uses the free function and the second a fresh matcher. Both must throw EMaskError
// with the same text, and reaching ADD_FAILURE means nothing was thrown.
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

// "*.[ab" reports 6, one past its five characters, and "[-a]" reports 2, the dash. In
// "too_many_stars" the stars sit at odd positions, so 61 is the 31st star.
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

// Ninety characters with sixty stars still pass, because each "**" run counts as one group; with
// "too_many_stars" this puts the limit at thirty groups.
TEST(PatternListInvalidEdges, ThirtyStarGroupsAreAllowedAndARunCountsOnce) {
  std::u16string thirty;
  for (int i = 0; i < 30; ++i)
    thirty += u"**a";
  EXPECT_NO_THROW(MatchesPatternList(u"x", thirty));
}

// Folders whose every entry the lists leave out. Each answer is checked against the lists
// themselves: no name below a folder left out may be listed (include matches, exclude not).
TEST(FoldersLeftOut, OnlyFoldersNothingBelowWhichIsListed) {
  // Each folder is paired with whether it must be reported as left out. An empty include is
  // treated as "*" in the check below.
  const struct {
    const char16_t* include;
    const char16_t* exclude;
    std::vector<std::pair<const char16_t*, bool>> folders;  // folder, left out
  } cases[] = {
      {u"*",
       u"node_modules*",
       {{u"node_modules", true},
        {u"node_modules2", true},
        {u"a/node_modules", false},
        {u"src", false}}},
      {u"*",
       u"*/node_modules/*",
       {{u"a/node_modules", true},
        {u"a/b/node_modules", true},
        {u"node_modules", false},
        {u"a/node_modules2", false}}},
      {u"*",
       u"build/*;*.zip",
       {{u"build", true}, {u"build/sub", true}, {u"buildx", false}, {u"Build", true}}},
      {u"*", u"b?ild/*;[cd]ist/*", {{u"build", true}, {u"dist", true}, {u"list", false}}},
      {u"src/*",
       u"",
       {{u"src", false}, {u"src/a", false}, {u"docs", true}, {u"s", true}, {u"srcs", true}}},
      {u"*.txt", u"build/*", {{u"docs", false}, {u"build", true}}},
      {u"*", u"*", {{u"a", true}}},
      {u"", u"build/*", {{u"build", true}, {u"src", false}}},  // empty include: all
  };
  // Names placed under each folder left out, including a deeper path and a literal "*".
  const std::u16string below[] = {u"x", u"a/b", u"node_modules", u"y.txt", u"f.c", u"g.h", u"*"};
  for (const auto& c : cases) {
    // The result tests false when no rule exists; calling it then would not be valid, hence
    // ASSERT.
    const auto leftOut = FoldersLeftOutBy(c.include, c.exclude);
    ASSERT_TRUE(leftOut) << Utf16ToUtf8(c.include) << " | " << Utf16ToUtf8(c.exclude);
    for (const auto& [folder, expected] : c.folders) {
      EXPECT_EQ(leftOut(folder), expected)
          << Utf16ToUtf8(folder) << " with " << Utf16ToUtf8(c.include) << " | "
          << Utf16ToUtf8(c.exclude);
      // A folder reported as kept needs no proof, but one reported as left out must hide every
      // name below it.
      if (!leftOut(folder)) continue;
      for (const auto& name : below) {
        const std::u16string path = std::u16string(folder) + u"/" + name;
        const std::u16string include = *c.include != 0 ? c.include : u"*";
        EXPECT_FALSE(MatchesPatternList(path, include) && !MatchesPatternList(path, c.exclude))
            << Utf16ToUtf8(path) << " would be listed";
      }
    }
  }
}

// Each list here leaves at least one possible file listed below any folder, so no rule is given. A
// faulty mask gives no rule rather than throwing.
TEST(FoldersLeftOut, NoRuleWhereNoFolderCanBeLeftOut) {
  EXPECT_FALSE(FoldersLeftOutBy(u"*", u"*.zip;*.rar"));  // the defaults
  EXPECT_FALSE(FoldersLeftOutBy(u"*.txt;*.md", u"build/*.o"));
  EXPECT_FALSE(FoldersLeftOutBy(u"src/*.c;*.h", u""));  // a header can be below any folder
  EXPECT_FALSE(FoldersLeftOutBy(u"*", u"[oops"));       // a faulty mask leaves nothing out
}

}  // namespace
}  // namespace fw
