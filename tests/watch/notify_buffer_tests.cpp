/*
 * Builds notify buffers with TNotifyEntryWriter and reads them back through DecodeNotifyBuffer
 * into a TChangeBatch. The tests check entry order, the byte layout with 4-byte padding, empty
 * names, refusal when the buffer is full, stopping at truncated entries, and skipping action codes
 * other than 1 to 5. Decode turns each batch entry into a code and text pair for comparison. A
 * last test pins the filter mask from watch options and the entry slot size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "watch/notify_buffer.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

struct Decoded {
  std::int32_t code;
  std::u16string text;
};

std::vector<Decoded> Decode(const void* buffer, std::size_t size) {
  TChangeBatch batch;
  DecodeNotifyBuffer(buffer, size, batch);
  std::vector<Decoded> out;
  for (std::size_t i = 0; i < batch.Size(); ++i) {
    EXPECT_EQ(batch[i].Flags, 0) << "the system does not say what kind an entry is";
    out.push_back({ActionCode(batch[i].Action), std::u16string(batch[i].Name)});
  }
  return out;
}

TEST(NotifyBuffer, EntriesComeOutInBufferOrder) {
  alignas(4) unsigned char buffer[512];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  ASSERT_TRUE(w.Append(kFileActionRenamedOldName, u"old.txt"));
  ASSERT_TRUE(w.Append(kFileActionRenamedNewName, u"new.txt"));
  ASSERT_TRUE(w.Append(kFileActionModified, u"sub\\report.txt"));
  const auto d = Decode(buffer, w.Size());
  ASSERT_EQ(d.size(), 3u);
  // Codes 4 and 5 are the two rename halves as ActionCode reports them, and they keep the order in
  // which they were appended.
  EXPECT_EQ(d[0].code, 4);
  EXPECT_EQ(d[0].text, u"old.txt");
  EXPECT_EQ(d[1].code, 5);
  EXPECT_EQ(d[1].text, u"new.txt");
  EXPECT_EQ(d[2].text, u"sub\\report.txt");
}

TEST(NotifyBuffer, LayoutIsTheSystemsWithEntriesOnFourByteBoundaries) {
  alignas(4) unsigned char buffer[64];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  w.Append(kFileActionAdded, u"abc");  // 12 + 6 bytes, padded to 20
  w.Append(kFileActionRemoved, u"");
  std::uint32_t next, action, length;
  std::memcpy(&next, buffer, 4);
  std::memcpy(&action, buffer + 4, 4);
  std::memcpy(&length, buffer + 8, 4);
  EXPECT_EQ(next, 20u);
  EXPECT_EQ(action, 1u);
  EXPECT_EQ(length, 6u);
  // The second entry starts at offset 20, and its next offset of 0 marks it as the last. With a
  // 12-byte header and no name bytes it ends at 20 + 12 = 32.
  std::memcpy(&next, buffer + 20, 4);
  EXPECT_EQ(next, 0u);
  EXPECT_EQ(w.Size(), 32u);
}

TEST(NotifyBuffer, EmptyNameGivesEmptyText) {
  alignas(4) unsigned char buffer[64];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  w.Append(kFileActionAdded, u"");
  const auto d = Decode(buffer, w.Size());
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, u"");
}

TEST(NotifyBuffer, WriterRefusesWhatDoesNotFitAndLeavesTheBufferAsItWas) {
  alignas(4) unsigned char buffer[40];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  ASSERT_TRUE(w.Append(kFileActionAdded, u"0123456789"));  // 32 bytes
  // A one-character name needs 12 + 2 bytes, padded to 16, and 32 + 16 = 48 exceeds the 40-byte
  // buffer.
  EXPECT_FALSE(w.Append(kFileActionAdded, u"x"));
  EXPECT_EQ(Decode(buffer, w.Size()).size(), 1u);
}

TEST(NotifyBuffer, DecodingStopsAtAnEntryThatReachesPastTheBytesGiven) {
  alignas(4) unsigned char buffer[128];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  w.Append(kFileActionAdded, u"first");
  w.Append(kFileActionAdded, u"second");
  // Stopping two bytes short cuts into the second entry's name, so only the first entry comes out.
  EXPECT_EQ(Decode(buffer, w.Size() - 2).size(), 1u);
  // A length that claims more than the buffer holds.
  const std::uint32_t huge = 100000;
  // Offset 8 is the first entry's name length, as the layout test shows. When that length overruns
  // the given bytes, decoding ends before the first entry and nothing comes out.
  std::memcpy(buffer + 8, &huge, 4);
  EXPECT_TRUE(Decode(buffer, w.Size()).empty());
}

TEST(NotifyBuffer, EntriesWithAnActionCodeOutsideTheFiveKindsAreSkipped) {
  alignas(4) unsigned char buffer[256];
  TNotifyEntryWriter w(buffer, sizeof buffer);
  // 0x101 has the same low bits as code 1 yet is skipped, so the whole code is checked and not a
  // truncated one.
  for (const std::int32_t code : {0, 1, 6, -1, 0x101, 5})
    w.Append(code, u"n" + std::u16string(1, static_cast<char16_t>(u'0' + (code & 7))));
  const auto d = Decode(buffer, w.Size());
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].code, 1);
  EXPECT_EQ(d[1].code, 5);
}

TEST(WatchOptions, FilterMaskIsTheOrOfTheMembersFlags) {
  EXPECT_EQ(NotifyFilterOf(TWatchOptions::All()), 0x17Fu);
  EXPECT_EQ(NotifyFilterOf(TWatchOptions{}), 0u);
  EXPECT_EQ(NotifyFilterOf(TWatchOptions{}.With(woSecurity).With(woFileName)), 0x101u);
  // Pins the slot at 17024 / 32 = 532 bytes per entry.
  EXPECT_EQ(kNotifyEntrySlot * 32, 17024u);
}

}  // namespace
}  // namespace fw
