// Folders below the watched one whose contents the watch's owner has no use for: a rule of the
// owner's, fixed for the whole watch.
#pragma once

#include <functional>
#include <string_view>

namespace fw {

// True for a folder none of whose contents the owner wants. Where the system watches folder by
// folder (inotify), such a folder is not watched, listed or compared: only the folder itself
// is reported (made, renamed, removed) as an entry of its parent. `relative`: the folder's path
// below the watched folder, "/" between names, the bytes the engine keeps paths in.
using TLeaveOutRule = std::function<bool(std::string_view relative)>;

}  // namespace fw
