// Whether this system offers a choice of what watches the tree: Linux has inotify and fanotify
// (which also says which process made each change); Windows has one source, which does not.
#pragma once

namespace fw {

// Linux: true (Settings > Watch Source and View > Who Made the Change are shown). Windows: false.
bool SourceChoiceOffered();

}  // namespace fw
