/*
 * On Windows a non-empty reason is given: a deleted watched folder is not reported.
 */
#include "support/system_traits.h"

namespace fw::test {

std::string DeletedFolderNotSaid() {
  return "the Windows source does not yet tell a deleted watched folder from a failing read";
}

}  // namespace fw::test
