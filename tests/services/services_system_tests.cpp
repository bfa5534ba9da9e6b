// The update check and the feedback with everything real (the system's HTTP client, store,
// machine id, locale and clock) against the scenario servers; on Windows under Wine.
#include <gtest/gtest.h>

#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "platform/text.h"
#include "services/feedback.h"
#include "services/update_check.h"
#include "support/scenario_ports.h"
#include "support/test_store.h"

namespace fw {
namespace {

using test::ScenarioHost;

TEST(ServicesSystem, AFirstCheckFindsVersion21AndKeepsItsBookkeeping) {
  test::TestStore store;
  TCheckState state;
  const TFormatSettings settings = UserFormatSettings();
  // today formats the current local time with the user's own settings, the same text the check
  // must store as LastUpdateCheck.
  auto today = [&settings] { return FormatDateTime(u"ddddd", LocalTimeNow(), settings); };
  // DefaultCheckContext supplies the real platform pieces; only the name, the version and the
  // timeout are overridden.
  TCheckContext context = DefaultCheckContext(ScenarioHost("check21"), store.Location(), today);
  context.AppDisplayName = u"HALVERN - Foldwatch";
  context.AppVersion = u"2.0";
  context.TimeoutMs = 3000;
  TChecker checker(state, context);
  checker.Start();
  // WaitFor bounds the wait at 60 seconds, and CheckDone is read only after it returns true.
  ASSERT_TRUE(checker.WaitFor(60000));
  ASSERT_TRUE(state.CheckDone.load(std::memory_order_acquire));
  // The error text is streamed on failure to show why the check failed.
  EXPECT_FALSE(state.CheckErrorFlag) << Utf16ToUtf8(state.CheckErrorText);
  EXPECT_TRUE(state.NewVersionFound);
  EXPECT_EQ(state.ReportedVersion, u"2.1");
  EXPECT_EQ(state.DownloadURL, u"https://downloads.example/foldwatch");

  TUpdateStore s(store.Location());
  EXPECT_EQ(s.ReadString(u"Settings", u"LastUpdateCheck"), today());
  EXPECT_EQ(s.ReadString(u"Settings", u"LastUpdateCheckCount"), u"1");
  // The URL is stored scrambled, and UnscrambleText must recover the exact download URL.
  EXPECT_EQ(UnscrambleText(s.ReadString(u"Settings", u"CurrentURL").value_or(u"")),
            u"https://downloads.example/foldwatch");
}

TEST(ServicesSystem, FeedbackIsDeliveredOnlyWhenTheServiceSaysOk) {
  const std::vector<std::u16string> fields = {u"cmd=feedback", u"appname=HALVERN - Foldwatch",
                                              u"version=2.0", u"feedback=Hello"};
  // Only the "ok" scenario counts as delivered; the other two fail by their reply or by their
  // connection.
  EXPECT_TRUE(SendFeedback(ScenarioHost("ok"), fields));
  EXPECT_FALSE(SendFeedback(ScenarioHost("lowerok"), fields));
  EXPECT_FALSE(SendFeedback(ScenarioHost("closed"), fields));
}

}  // namespace
}  // namespace fw
