/*
 * Checks the full stop added to shown exception text and the list separator read from the shared
 * FieldSeparator global.
 */
#include <gtest/gtest.h>

#include "app/app_globals.h"

namespace fw {
namespace {

TEST(ShownExceptionText, AddsAFullStopOnlyWhenMissing) {
  EXPECT_EQ(ShownExceptionText(u"Please specify a directory to watch"),
            u"Please specify a directory to watch.");
  EXPECT_EQ(ShownExceptionText(u"Done."), u"Done.");
}

TEST(ListSeparator, IsTheFieldSeparatorOrACommaWhenThereIsNone) {
  // Saved here and put back at the end, since other tests read this global.
  const std::u16string saved = FieldSeparator;
  FieldSeparator = u";";
  EXPECT_EQ(ListSeparator(), u';');
  FieldSeparator.clear();
  EXPECT_EQ(ListSeparator(), u',');
  FieldSeparator = saved;
}

}  // namespace
}  // namespace fw
