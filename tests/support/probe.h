// Waiting until a watch reports changes: a watch's first read may be armed a moment after Start
// returns, so probe files are written one after another until one of them is seen.
#pragma once

#include <functional>
#include <string>

#include "support/temp_tree.h"

namespace fw::test {

// Writes "probe-N" files into `folderRel` of the tree (its root when empty) until `seen`,
// given the probe's relative name, says it was reported; each probe gets `seen`'s own wait.
// False when none was seen after `attempts` probes.
bool ProbeUntilSeen(const TempTree& tree, const std::function<bool(const std::string&)>& seen,
                    const std::string& folderRel = {}, int attempts = 100);

}  // namespace fw::test
