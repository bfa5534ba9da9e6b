// The facts of one entry of an open folder, as the tree reader gives them (Linux): for a watcher
// that lists folders itself and records them for the snapshot in the same pass.
#pragma once

#include <cstdint>

#include "platform/tree_reader.h"

namespace fw {

// `name` in the folder open as `folderFd`, without following a link. False when it is not
// there (errno says why).
bool EntryFactsAt(int folderFd, const char* name, TEntryFacts& facts);

// A device number as stat gives it (st_dev), in the form of TEntryFacts::Device.
std::uint64_t DeviceOfStat(std::uint64_t stDev);

}  // namespace fw
