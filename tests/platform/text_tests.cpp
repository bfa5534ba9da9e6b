/*
 * Checks the text helpers. UTF-8 is converted to UTF-16 with each invalid byte mapped to a lone
 * surrogate and back, so the table's byte strings round-trip. Also covered are UTF-8 validity,
 * trimming, ASCII-only case folding, figures grouped by thousands, and system error texts without
 * trailing full stops or line breaks.
 */
#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u16string text;
};

class Utf8Conversion : public testing::TestWithParam<Utf8Case> {};

// Both directions are checked for every case, so the surrogates made from invalid bytes must turn
// back into exactly the same bytes.
TEST_P(Utf8Conversion, DecodesAndRoundTripsByteForByte) {
  const auto& c = GetParam();
  EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text);
  EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes);
}

// The lambda turns each case's name into the test name, so the names must stay letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Conversion,
    testing::Values(Utf8Case{"ascii", "report.txt", u"report.txt"}, Utf8Case{"empty", "", u""},
                    Utf8Case{"two_byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                    Utf8Case{"three_byte", "\xE2\x82\xAC", u"\u20AC"},
                    Utf8Case{"four_byte_pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    // Bytes that are not UTF-8 travel as lone surrogates U+DC80..U+DCFF.
                    Utf8Case{"lone_bytes", "a\xFF\xFE.b", u"a\xDCFF\xDCFE.b"},
                    Utf8Case{"latin1_name", "caf\xE9.txt", u"caf\xDCE9.txt"},
                    Utf8Case{"truncated_sequence", "x\xE2\x82", u"x\xDCE2\xDC82"},
                    Utf8Case{"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
                    Utf8Case{"encoded_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"}),
    [](const auto& p) { return p.param.name; });

TEST(Utf8Validity, RecognisesValidAndInvalidSequences) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
}

// Only U+DC80..U+DCFF stand for raw bytes. Any other lone surrogate, such as U+D800, is written in
// its three-byte form.
TEST(Utf16ToUtf8, KeepsOtherLoneSurrogatesInTheirThreeByteForm) {
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xED\xA0\x80x");
}

TEST(TextHelpers, TrimAndAsciiCase) {
  EXPECT_EQ(TrimControlAndSpace(u" \t C:\\data \r\n"), u"C:\\data");
  EXPECT_EQ(TrimControlAndSpace(u"   "), u"");
  EXPECT_TRUE(SameTextAscii(u"C:\\Data", u"c:\\dATA"));
  EXPECT_FALSE(SameTextAscii(u"\u00C9", u"\u00E9"));  // only a-z fold
  EXPECT_EQ(IntToU16(-1022), u"-1022");
}

TEST(TextHelpers, GroupedFiguresPutACommaBetweenThousandsOnly) {
  // A comma is placed every three digits counting from the right, and the minus sign stays outside
  // the grouping: -1234 gives -1,234.
  const std::pair<long long, std::u16string_view> cases[] = {{0, u"0"},
                                                             {999, u"999"},
                                                             {1000, u"1,000"},
                                                             {100000, u"100,000"},
                                                             {1234567, u"1,234,567"},
                                                             {-100, u"-100"},
                                                             {-1234, u"-1,234"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(IntToU16Grouped(value), text) << value;
}

TEST(SystemText, TrimsTrailingSpaceLineBreaksAndFullStops) {
  EXPECT_EQ(TrimSystemText(u"Access denied.\r\n"), u"Access denied");
  // All trailing dots, blanks and line breaks go, so a text made only of them becomes empty, while
  // the dot inside "v1.2" stays.
  EXPECT_EQ(TrimSystemText(u"...\r\n "), u"");
  EXPECT_EQ(TrimSystemText(u"v1.2 ok"), u"v1.2 ok");
}

TEST(SystemText, HasATextForLostChangesAndForCommonErrors) {
  EXPECT_FALSE(SystemErrorText(kErrorNotifyEnumDir).empty());
  EXPECT_FALSE(SystemErrorText(2).empty());
  const std::u16string text = SystemErrorText(2);
  // The text for code 2 ends in a visible character, neither a full stop nor a blank or control
  // character.
  EXPECT_NE(text.back(), u'.');
  EXPECT_GT(text.back(), u' ');
}

}  // namespace
}  // namespace fw
