/*
 * Checks that SplitLines breaks at CRLF, LF and a lone CR and keeps inner empty lines but no
 * trailing one. DecodeUtf8Text drops three leading marker bytes.
 */
#include <gtest/gtest.h>

#include "platform/text_decoding.h"

namespace fw {
namespace {

TEST(TextDecoding, LinesSplitAtEveryKindOfBreakWithoutATrailingEmptyOne) {
  EXPECT_EQ(SplitLines(u"a\r\nb\nc\rd\r\n"), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(SplitLines(u"a\n\nb"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_TRUE(SplitLines(u"").empty());
  EXPECT_EQ(DecodeUtf8Text("\xEF\xBB\xBFx"), u"x");
}

}  // namespace
}  // namespace fw
