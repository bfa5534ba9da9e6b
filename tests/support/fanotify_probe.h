// Whether this machine lets the tests watch a file system with fanotify.
#pragma once

#include <string>

namespace fw::test {

// Empty when a process may put a fanotify mark on the file system of `folder`; otherwise why it
// may not (not Linux, not permitted, a kernel without names in events).
std::string FanotifyUnavailable(const std::string& folder);

}  // namespace fw::test
