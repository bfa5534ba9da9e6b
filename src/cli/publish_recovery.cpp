#include "cli/publish_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace fw {
namespace {

bool ExistedBefore(TWatchAction first) {
  return first == waModified || first == waRemoved || first == waRenamedOld;
}

// What is at the path now, a link not followed: nothing, a folder, or a file (anything else).
std::optional<TEntryKind> KindNow(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return S_ISDIR(st.st_mode) ? TEntryKind::Folder : TEntryKind::File;
}

// The full paths of a folder's entries, sorted; none when it cannot be read (or has become a
// link since it was looked at: a link is never followed).
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> paths;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return paths;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return paths;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") paths.push_back(folder + "/" + std::string(name));
  }
  ::closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

std::size_t TGapRecovery::RootIndex(std::u16string_view root) {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i] == root) return i;
  }
  roots_.emplace_back(root);
  return roots_.size() - 1;
}

bool TGapRecovery::Touch(TWatchAction action, std::u16string_view fullPath,
                         std::u16string_view root, TEntryKind kind) {
  std::string path = Utf16ToUtf8(fullPath);
  if (touched_.find(path) != touched_.end()) return true;  // its first change decides
  const std::size_t rootIndex = RootIndex(root);
  if (touched_.size() >= maxPaths_) {
    const std::u16string& r = roots_[rootIndex];
    if (std::find(rescan_.begin(), rescan_.end(), r) == rescan_.end()) rescan_.push_back(r);
    return false;
  }
  const auto added = touched_.emplace(std::move(path), TTouched{action, rootIndex, kind});
  order_.push_back(&*added.first);
  return true;
}

const TRecoveredRow* TGapRecovery::Peek() {
  while (!next_ && (walk_ || !order_.empty())) {
    if (walk_) {
      FromWalk();
    } else {
      FromTouched();
    }
  }
  return next_ ? &*next_ : nullptr;
}

void TGapRecovery::FromTouched() {
  const std::string path = order_.front()->first;
  const TTouched touched = order_.front()->second;
  order_.pop_front();
  touched_.erase(path);
  const std::optional<TEntryKind> now = KindNow(path);
  const std::u16string& root = roots_[touched.Root];
  if (ExistedBefore(touched.First)) {
    next_ = TRecoveredRow{now ? waModified : waRemoved, Utf8ToUtf16(path), root,
                          now.value_or(touched.Kind)};
    return;
  }
  if (!now) return;  // new in the gap and gone again: no change
  next_ = TRecoveredRow{waAdded, Utf8ToUtf16(path), root, *now};
  if (*now == TEntryKind::Folder && subdirectories_) walk_ = TWalk{touched.Root, {path}, {}};
}

void TGapRecovery::FromWalk() {
  TWalk& walk = *walk_;
  if (walk.Entries.empty()) {
    if (walk.Folders.empty()) {
      walk_.reset();
      return;
    }
    const std::string folder = std::move(walk.Folders.back());
    walk.Folders.pop_back();
    for (std::string& path : EntriesOf(folder))
      walk.Entries.push_back(std::move(path));
    return;
  }
  const std::string path = std::move(walk.Entries.front());
  walk.Entries.pop_front();
  // A path of its own in the gap gets its row in its own turn.
  if (touched_.find(path) != touched_.end()) return;
  const std::optional<TEntryKind> now = KindNow(path);
  if (!now) return;
  if (*now == TEntryKind::Folder) walk.Folders.push_back(path);
  next_ = TRecoveredRow{waAdded, Utf8ToUtf16(path), roots_[walk.Root], *now};
}

}  // namespace fw
