/*
 * On Linux no reason is given: a deleted watched folder ends its watch.
 */
#include "support/system_traits.h"

namespace fw::test {

std::string DeletedFolderNotSaid() {
  return {};
}

}  // namespace fw::test
