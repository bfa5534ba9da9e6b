// ServiceRequest against the loopback scenario servers: what arrives, what comes back, and every
// way the exchange can fail. Runs natively and, for WinHTTP, under Wine.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "services/service_host.h"
#include "services/service_request.h"
#include "support/scenario_ports.h"

namespace fw {
namespace {

using test::ScenarioHost;
using test::ScenarioPort;

// Builds the check URL for the named scenario's loopback host; secure is passed straight to
// ServiceUrl to choose the secure form.
std::u16string Url(const std::string& scenario, bool secure = false) {
  return ServiceUrl(secure, ScenarioHost(scenario), kCheckPath);
}

// The echo scenario's lines.
std::string EchoLine(const std::u16string& reply, const std::string& key) {
  // Scans the reply as "\n"-separated lines and returns the rest of the first line that starts
  // with "key=". For example, the reply "a=1\nfield:x=2" with key "field:x" gives "2". A "\r"
  // before a "\n" would stay in the value.
  const std::string text = Utf16ToUtf8(reply);
  const std::string prefix = key + "=";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, prefix.size(), prefix) == 0) {
      return text.substr(pos + prefix.size(), end - pos - prefix.size());
    }
    // end + 1 steps past the line feed. On the last line end equals the size, so the loop ends.
    pos = end + 1;
  }
  // "<missing>" keeps an absent line apart from a line whose value is empty.
  return "<missing>";
}

class ServiceRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    // ScenarioPort gives 0 when no echo scenario is configured. The fixture then fails rather than
    // skips, so a run without the servers is reported.
    if (ScenarioPort("echo") == 0) GTEST_FAIL() << "no scenario server (FW_SCENARIO_PORTS)";
  }
  // The message of the failure, or "<no failure>".
  static std::string Failure(const std::u16string& url, int timeoutMs = 3000) {
    // Only EHttpError is caught; any other exception type propagates out of the test.
    try {
      ServiceRequest(url, {u"cmd=check"}, timeoutMs);
    } catch (const EHttpError& e) {
      return e.what();
    }
    return "<no failure>";
  }
};

TEST(ServiceForm, EncodesEachFieldFromUtf8WithPlusForSpaces) {
  struct Case {
    std::vector<std::u16string> fields;
    std::string body;
  } cases[] = {
      {{u"cmd=check"}, "cmd=check"},          {{u"a=b c", u"d=e"}, "a=b+c&d=e"},
      {{u"msg=x&y=z"}, "msg=x%26y%3Dz"},  // split at the first "=" only
      {{u"plus=1+1"}, "plus=1%2B1"},          {{u"name=Jörg €"}, "name=J%C3%B6rg+%E2%82%AC"},
      {{u"line=a\r\nb"}, "line=a%0D%0Ab"},    {{u"keep=*-._~"}, "keep=*-._%7E"},
      {{u"empty=", u"bare"}, "empty=&bare="}, {{}, ""},
  };
  // Each field is split at its first "=", both halves are percent-encoded from UTF-8 with spaces
  // as "+", and the results are joined with "&". A field without "=" gets an empty value, so
  // "bare" becomes "bare=". "~" is encoded while "*", "-", "." and "_" are kept.
  for (const auto& c : cases)
    EXPECT_EQ(EncodeForm(c.fields), c.body) << c.body;
}

TEST(ServiceForm, DecodesTheReplyByItsCharset) {
  // With no content type at all, the bytes are taken as UTF-8.
  EXPECT_EQ(DecodeReplyText("caf\xC3\xA9", ""), u"café");
  EXPECT_EQ(DecodeReplyText("caf\xC3\xA9", "text/plain; charset=utf-8"), u"café");
  EXPECT_EQ(DecodeReplyText("caf\xE9", "text/plain; charset=ISO-8859-1"), u"café");
  // A quoted charset name is accepted.
  EXPECT_EQ(DecodeReplyText("\x80", "text/plain; charset=\"windows-1252\""), u"€");
  EXPECT_EQ(DecodeReplyText("\xEF\xBB\xBFOK", "text/plain"), u"OK");  // no mark in the text
  // A byte that is not valid UTF-8 becomes U+FFFD, and the text around it is kept.
  EXPECT_EQ(DecodeReplyText("a\xFF"
                            "b",
                            "text/plain"),
            u"a\xFFFD"
            u"b");
}

TEST_F(ServiceRequestTest, FieldsArriveDecodedAsAPlainForm) {
  // The echo scenario answers with one line per received field, written "field:<name>=<value>",
  // and with request headers by lower-case name. EchoLine reads both.
  const std::u16string reply = ServiceRequest(
      Url("echo"), {u"cmd=feedback", u"feedback=I like it!\rA & B = C, 100% ünïcödé 😀", u"email="},
      3000);
  EXPECT_EQ(EchoLine(reply, "field:cmd"), "feedback");
  EXPECT_EQ(EchoLine(reply, "field:feedback"), "I like it!\rA & B = C, 100% ünïcödé 😀");
  // A field sent with an empty value arrives as empty, not missing.
  EXPECT_EQ(EchoLine(reply, "field:email"), "");
  // Plain HTTP: no charset in the type and no "Connection: close" of ours.
  EXPECT_EQ(EchoLine(reply, "content-type"), "application/x-www-form-urlencoded");
  EXPECT_NE(EchoLine(reply, "connection"), "close");
}

TEST_F(ServiceRequestTest, ReplyIsDecodedByTheDeclaredCharset) {
  EXPECT_EQ(ServiceRequest(Url("latin1"), {u"cmd=check"}, 3000), u"café");
}

TEST_F(ServiceRequestTest, ReplyUpToTheCapIsAcceptedLargerIsAFailure) {
  // A reply of exactly kMaxServiceReplyBytes is accepted. The oversize scenario must fail with a
  // message naming 1048576 bytes, so the cap and this figure must change together.
  EXPECT_EQ(ServiceRequest(Url("exactcap"), {u"cmd=check"}, 5000).size(), kMaxServiceReplyBytes);
  EXPECT_NE(Failure(Url("oversize"), 5000).find("larger than 1048576 bytes"), std::string::npos);
}

TEST_F(ServiceRequestTest, EveryFailureRaisesWithTheClientsMessage) {
  struct Case {
    const char* what;
    std::u16string url;
    int timeoutMs;
  } cases[] = {
      {"nothing listens", Url("closed"), 3000},
      {"TLS to a plain server", Url("echo", true), 3000},
      {"a certificate nobody trusts", Url("selfsigned", true), 3000},
      {"an error status", Url("status500"), 3000},
      {"a reply that never comes", Url("stall"), 300},
      {"a reply that stops halfway", Url("stallbody"), 300},
  };
  // Each case is checked only for raising with a non-empty message, because the wording comes from
  // the HTTP client in use. The stall cases use 300 ms so the timeout ends the wait. The status
  // code is checked separately below.
  for (const auto& c : cases) {
    const std::string message = Failure(c.url, c.timeoutMs);
    EXPECT_NE(message, "<no failure>") << c.what;
    EXPECT_FALSE(message.empty()) << c.what;
  }
  EXPECT_NE(Failure(Url("status500")).find("500"), std::string::npos);
}

}  // namespace
}  // namespace fw
