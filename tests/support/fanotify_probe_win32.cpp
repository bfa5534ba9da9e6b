/*
 * Non-Linux builds always report fanotify unavailable, with this reason.
 */
#include "support/fanotify_probe.h"

namespace fw::test {

std::string FanotifyUnavailable(const std::string&) {
  return "fanotify is a Linux facility";
}

}  // namespace fw::test
