// The Windows worker's rule for a completed read, as a table: when were changes lost?
#include <gtest/gtest.h>

#include "platform/sys_error.h"
#include "watch/dir_watch_thread.h"

namespace fw {
namespace {

TEST(CompletedRead, ZeroBytesOrError1022MeansChangesWereLost) {
  struct Case {
    bool collected;
    std::uint32_t bytes;
    std::int32_t error;
    TReadOutcome outcome;
  };
  const Case cases[] = {
      {true, 120, 0, TReadOutcome::Changes},
      {true, 0, 0, TReadOutcome::ChangesLost},                     // no entries kept
      {false, 0, kErrorNotifyEnumDir, TReadOutcome::ChangesLost},  // how Wine says it
      {false, 0, 5, TReadOutcome::Failed},                         // access denied
      {false, 0, 995, TReadOutcome::Failed},                       // operation aborted
      {false, 64, 87, TReadOutcome::Failed},  // a count left over from a failed call is not used
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyCompletedRead(c.collected, c.bytes, c.error), c.outcome)
        << c.collected << " " << c.bytes << " " << c.error;
  }
}

}  // namespace
}  // namespace fw
