// The feedback's fields, the e-mail test and the send with its https-then-http attempts against
// a scripted loopback service.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "services/feedback.h"
#include "support/service_server.h"

namespace fw {
namespace {

// Builds an input with the fixed captions, name and version that every test uses. Neither choice
// is selected and no address is set, so callers set those themselves.
TFeedbackInput Input(const std::u16string& message) {
  TFeedbackInput input;
  input.LikeCaption = u"I like it!";
  input.DislikeCaption = u"I dislike it!";
  input.Message = message;
  input.AppDisplayName = u"HALVERN - Foldwatch";
  input.AppVersion = u"2.0";
  return input;
}

TEST(Feedback, EmailTestAsTheExpressionReadsWithPcre) {
  struct Case {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"user@example.com", true},
      {u"first.last+tag@mail.example.org", true},
      {u"a_b-c@x-y.co", true},
      {u"u@example..com", true},   // full stops in a row after the first one
      {u"u@example.c", true},      // a single-letter last part
      {u"u@example.com\n", true},  // PCRE's "$" before a final line feed
      {u"u@examplecom", false},    // no full stop after the at sign
      {u"u@example.com.", false},  // ends in a full stop
      {u"u ser@example.com", false},
      {u"jörg@example.com", false},  // letters outside A to Z
      {u"u@exämple.com", false},
      {u"@example.com", false},
      {u"u@.com", false},
      {u"u@@example.com", false},
      {u"u@example.com\n\n", false},
      {u"", false},
  };
  // The text is streamed in UTF-8 on failure so the failing case shows in the output.
  for (const auto& c : cases)
    EXPECT_EQ(IsValidEmail(c.text), c.valid) << Utf16ToUtf8(c.text);
}

TEST(Feedback, FieldsCarryTheChoiceTheMessageAndTheAddress) {
  TFeedbackProblem problem;
  // The message has blanks and line breaks around it. The expected field shows it trimmed at both
  // ends with the inner "\r\n" kept, and joined to the caption by a single "\r".
  TFeedbackInput input = Input(u"  \r\nGreat tool.\r\nThanks \r\n");
  input.LikeSelected = true;
  // The address is trimmed as well before it becomes the email field.
  input.Email = u" me@example.com ";
  EXPECT_EQ(BuildFeedbackFields(input, problem),
            (std::vector<std::u16string>{
                u"cmd=feedback", u"appname=HALVERN - Foldwatch", u"version=2.0",
                u"feedback=I like it!\rGreat tool.\r\nThanks", u"email=me@example.com"}));
  // problem is set to None on success, not left as it was.
  EXPECT_EQ(problem, TFeedbackProblem::None);

  // A translated caption goes in parentheses; no address, no email field.
  input = Input(u"Zu langsam");
  input.DislikeSelected = true;
  input.DislikeCaption = u"Gefällt mir nicht!";
  EXPECT_EQ(
      BuildFeedbackFields(input, problem),
      (std::vector<std::u16string>{u"cmd=feedback", u"appname=HALVERN - Foldwatch", u"version=2.0",
                                   u"feedback=I dislike it! (Gefällt mir nicht!)\rZu langsam"}));

  // Neither chosen: the message alone.
  EXPECT_EQ(BuildFeedbackFields(Input(u"Hello"), problem)[3], u"feedback=Hello");
}

TEST(Feedback, NothingIsSentWithoutAMessageOrWithABadAddress) {
  TFeedbackProblem problem;
  // A message made only of blanks, line breaks and tabs counts as empty even with a choice
  // selected. The result is an empty field list, and problem says why.
  TFeedbackInput input = Input(u" \r\n \t");
  input.LikeSelected = true;
  EXPECT_TRUE(BuildFeedbackFields(input, problem).empty());
  EXPECT_EQ(problem, TFeedbackProblem::EmptyMessage);
  input = Input(u"Hi");
  // Any address given must pass the e-mail test; failing it also yields no fields at all.
  input.Email = u"not an address";
  EXPECT_TRUE(BuildFeedbackFields(input, problem).empty());
  EXPECT_EQ(problem, TFeedbackProblem::InvalidEmail);
}

TEST(Feedback, OnlyAnOkReplyMeansDelivered) {
  // White space around the reply is ignored, but the match on "OK" itself is exact and
  // case-sensitive.
  EXPECT_TRUE(IsFeedbackDelivered(u"OK"));
  EXPECT_TRUE(IsFeedbackDelivered(u"OK\r\n"));
  EXPECT_TRUE(IsFeedbackDelivered(u"  OK "));
  EXPECT_FALSE(IsFeedbackDelivered(u"ok"));
  EXPECT_FALSE(IsFeedbackDelivered(u"OK."));
  EXPECT_FALSE(IsFeedbackDelivered(u"OKAY"));
  EXPECT_FALSE(IsFeedbackDelivered(u""));
}

TEST(Feedback, SentOverHttpWhenNoSecureConnectionCanBeMade) {
  test::TServiceServer server;
  server.Script("/php/feedback.php", "OK\r\n");
  TFeedbackProblem problem;
  TFeedbackInput input = Input(u"A & B = 100% ünïcödé");
  input.LikeSelected = true;
  const auto fields = BuildFeedbackFields(input, problem);
  EXPECT_TRUE(SendFeedback(server.Host(), fields, 3000));
  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.Path, "/php/feedback.php");
  // The server hands back the decoded field, so "&", "=", "%" and the non-ASCII letters must come
  // through unchanged.
  EXPECT_EQ(request.Field("feedback"), "I like it!\rA & B = 100% ünïcödé");
  EXPECT_FALSE(request.HasField("email"));
  // There are four fields (cmd, appname, version and feedback) because no address was given.
  EXPECT_EQ(request.Fields.size(), 4u);

  // Scripting the same path to reply "ok" in lower case makes the same send report failure.
  server.Script("/php/feedback.php", "ok");
  EXPECT_FALSE(SendFeedback(server.Host(), fields, 3000));
  // A send to a port with no listener returns false rather than throwing.
  EXPECT_FALSE(SendFeedback(u"127.0.0.1:1", fields, 3000));  // nothing listens
}

}  // namespace
}  // namespace fw
