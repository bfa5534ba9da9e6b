/*
 * Checks on Linux that the util window wait handle polls readable only while posted messages wait:
 * not after dispatching, yes after one post, and not again once that message is dispatched.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include "platform/util_window.h"

namespace fw {
namespace {

void Ignore(void*, TMessage&) {}

TEST(UtilWindowLinux, WaitHandleIsReadableExactlyWhileMessagesWait) {
  const TWindowHandle w = CreateUtilWindow({&Ignore, nullptr});
  pollfd fd{UtilMessageWaitHandle(), POLLIN, 0};
  DispatchUtilMessages();
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  PostUtilMessage(w, 0x401, 0, 0);
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  EXPECT_EQ(DispatchUtilMessages(), 1u);
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  DestroyUtilWindow(w);
}

}  // namespace
}  // namespace fw
