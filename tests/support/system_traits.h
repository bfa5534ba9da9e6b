// What the system's source can tell, where the systems differ.
#pragma once

#include <string>

namespace fw::test {

// Empty when a watched folder that is deleted ends its watch (the source says it is gone);
// otherwise why not.
std::string DeletedFolderNotSaid();

}  // namespace fw::test
