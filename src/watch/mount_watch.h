// The mount table of this process (/proc/self/mountinfo), for the inotify watcher: a file system
// mounted on a folder inside the watched tree, or unmounted from one, changes what the folder
// shows without any inotify event (the watches are on the inodes that are now hidden, or that
// left with the file system). The table is polled: it reports POLLPRI when it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// One line of mountinfo: the mount's id and the folder it is mounted on.
struct TMountEntry {
  std::uint64_t Id = 0;
  std::string Point;  // absolute, bytes, the table's escapes (\040 for a space) undone
  friend bool operator==(const TMountEntry&, const TMountEntry&) = default;
};

// Mounts as (id, folder relative to a root).
using TMountSet = std::set<std::pair<std::uint64_t, std::string>>;

// The mounts of a mountinfo text; lines it cannot read are skipped.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// The mounts on folders strictly below `root` (an absolute path without links, no trailing
// "/" but for "/" itself), as (id, path relative to the root). A mount on the root itself or
// above it is not among them.
TMountSet MountsBelow(const std::vector<TMountEntry>& mounts, std::string_view root);

// The folders below the root where the mounts differ between `before` and `after` (a mount
// that came, went or moved), each once, parents before what is below them.
std::vector<std::string> ChangedPlaces(const TMountSet& before, const TMountSet& after);

// Watches the mount table for the tree at `root` together with the inotify descriptor: one
// descriptor to wait on for both. Used on the watcher's thread only.
class TMountWatch {
 public:
  // Null when the table or the wait cannot be had (no /proc): mounts are then not followed.
  static std::unique_ptr<TMountWatch> Open(const std::string& root, int eventFd);
  ~TMountWatch();
  TMountWatch(const TMountWatch&) = delete;
  TMountWatch& operator=(const TMountWatch&) = delete;

  // Readable when inotify events wait or the mount table changed.
  int WaitFd() const { return epoll_fd_; }

  enum class TCheck { Unchanged, Changed, Unreadable };
  // Whether the table changed since the last call (a cheap poll when it did not), and where:
  // the folders below the root whose mounts changed. Unreadable: the table could not be read
  // (`error`: errno, EFBIG when it is larger than kMaxTableBytes); what it says is not known.
  TCheck Check(std::vector<std::string>& places, int& error);
  static constexpr std::size_t kMaxTableBytes = std::size_t{16} << 20;

 private:
  TMountWatch() = default;
  // The whole table into `text`: 0, or errno.
  int ReadTable(std::string& text) const;

  std::string root_;
  // Two descriptors of the table: a change is reported once per descriptor, and the wait on
  // the epoll set may take the report of the one it holds.
  int wake_fd_ = -1;
  int check_fd_ = -1;
  int epoll_fd_ = -1;
  TMountSet mounts_;
};

}  // namespace fw
