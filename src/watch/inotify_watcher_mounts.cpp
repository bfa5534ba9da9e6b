// TInotifyWatcher: file systems mounted on folders inside the tree, and unmounted from them.
//
// A mount hides the folder it is mounted on, whose watch stays on the hidden folder, and shows
// another file system; an unmount shows the hidden folder again, and the watches inside the file
// system end (IN_UNMOUNT, then IN_IGNORED), or, for a bind mount of a folder that stays mounted
// elsewhere, do not end at all. No event of the folder's parent says any of this; the mount
// table does. When it changed, each folder below the root whose mounts changed is watched
// afresh: the watches of what it showed are removed, and what it shows now is watched and
// listed without reporting. What it showed and shows now is found by the worker's comparison
// (ReportMountChanges), as after lost changes but without an error: nothing was lost.
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/inotify_watcher.h"

namespace fw {

// Called when the kernel has nothing more queued, so that the events of what was shown before
// (an unmount's IN_UNMOUNT) are applied first.
bool TInotifyWatcher::FollowMounts() {
  if (!mounts_ || root_gone_) return false;
  std::vector<std::string> places;
  int error = 0;
  const TMountWatch::TCheck check = mounts_->Check(places, error);
  if (check == TMountWatch::TCheck::Unreadable) {
    if (!std::exchange(mount_table_said_, true)) {
      Flush();
      sink_.ReportError(u"The mount table (/proc/self/mountinfo) cannot be read (" +
                            SystemErrorText(error) +
                            u"); file systems mounted or unmounted inside the watched folder "
                            u"are not listed",
                        error);
    }
    return false;
  }
  if (check != TMountWatch::TCheck::Changed) return false;
  for (const std::string& rel : places)
    WatchMountedFolder(rel);
  ReportWatchFailures();
  Flush();
  std::vector<std::u16string> names;
  names.reserve(places.size());
  for (const std::string& rel : places)
    names.push_back(Utf8ToUtf16(rel));
  sink_.ReportMountChanges(names);
  return true;
}

// The folder at `rel` (below the root) shows another file system, or the folder it hid: what it
// showed is no longer watched, what it shows now is watched to the bottom.
void TInotifyWatcher::WatchMountedFolder(const std::string& rel) {
  Node* parent = picture_.Root();
  std::size_t from = 0;
  for (std::size_t slash = rel.find('/'); slash != std::string::npos;
       from = slash + 1, slash = rel.find('/', from)) {
    auto it = parent->children.find(rel.substr(from, slash - from));
    // A folder on the way that is not watched (it could not be): nothing below it is.
    if (it == parent->children.end()) return;
    parent = it->second;
  }
  const std::string name = rel.substr(from);
  ForgetNewFolders(parent->wd, &name, false);
  if (auto it = parent->children.find(name); it != parent->children.end()) {
    RemoveSubtree(it->second);
  }
  const std::string path = picture_.ChildPath(*parent, name);
  const int fd = kernel_->OpenFolder(TInotifyKernel::kNoFolder, path);
  if (fd < 0) {
    NoteFailure(errno, path);  // gone again, or a file mounted on a file: nothing to watch
    return;
  }
  TFileIdentity holder;
  if (!kernel_->IdentifyParent(fd, holder) || !(holder == parent->identity)) {
    // The path leads elsewhere now; the events still to come say where the folders went.
    kernel_->CloseFolder(fd);
    picture_.Suspect(parent->wd);
    return;
  }
  const int wd = kernel_->AddWatch(fd, dir_mask_);
  if (wd < 0) NoteFailure(errno, path);
  // A folder of the tree shown here again (a bind mount of it): watched where it is.
  if (wd < 0 || picture_.Find(wd) != nullptr) {
    kernel_->CloseFolder(fd);
    return;
  }
  Node& node = picture_.Add(*parent, name, wd);
  kernel_->Identify(fd, node.identity);
  ScanFrom(&node, fd, false);
}

}  // namespace fw
