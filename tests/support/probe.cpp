/*
 * Writes numbered probe files until the callback reports one.
 */
#include "support/probe.h"

namespace fw::test {

bool ProbeUntilSeen(const TempTree& tree, const std::function<bool(const std::string&)>& seen,
                    const std::string& folderRel, int attempts) {
  // Shared by all calls, so probe names never repeat within a run and a late report of an earlier
  // probe matches nothing.
  static int counter = 0;
  const std::string prefix = folderRel.empty() ? "" : folderRel + "/";
  for (int i = 0; i < attempts; ++i) {
    const std::string probe = prefix + "probe-" + std::to_string(++counter);
    tree.Write(probe);
    if (seen(probe)) return true;
  }
  return false;
}

}  // namespace fw::test
