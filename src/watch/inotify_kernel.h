// What the inotify watcher asks of the kernel: the inotify instance, and the folders it opens,
// lists and watches. TInotifyWatcher reaches the kernel only through this interface, so that
// its rules can be tried on event orders that real programs cause only by chance: tests put a
// scripted kernel in its place.
//
// Folders are reached through open descriptors: a watch is added to the folder that was opened
// and a listing lists that same folder, whatever its name has become in the meantime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fw {

// What stays with a file or folder when it is renamed or moved; one re-created under the same
// name has another.
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

enum class TEntryKind : std::uint8_t { Unknown, Folder, File, Other };

// One entry of a folder listing. Kind is Unknown when the file system does not tell; StatAt
// does.
struct TFolderEntry {
  std::string_view Name;  // bytes
  TEntryKind Kind = TEntryKind::Unknown;
  std::uint64_t Inode = 0;
};

// One entry looked at closely (without following a symbolic link).
struct TEntryStat {
  TEntryKind Kind = TEntryKind::Unknown;
  TFileIdentity Identity;
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // since 1970
};

// All calls come from the watcher's thread. Failures return -1 or false and leave the reason in
// errno.
class TInotifyKernel {
 public:
  // For OpenFolder: the path is absolute.
  static constexpr int kNoFolder = -1;

  virtual ~TInotifyKernel() = default;

  // The descriptor that is readable when events are queued (-1 when there is none to wait on).
  virtual int EventFd() const = 0;
  // Reads whole queued events into the buffer: the number of bytes, 0 when nothing is queued,
  // -1 on failure.
  virtual long ReadEvents(void* buffer, std::size_t size) = 0;
  // Watches the folder open as `folder`; returns its watch descriptor (the same one again for a
  // folder already watched).
  virtual int AddWatch(int folder, std::uint32_t mask) = 0;
  virtual void RemoveWatch(int wd) = 0;

  // Opens the folder at `path` below the open folder `at` ("/" between names, of any length),
  // or at the absolute `path` when `at` is kNoFolder. A symbolic link is followed only in the
  // absolute case as the last name when followLast is true (the watched folder may be a link).
  virtual int OpenFolder(int at, std::string_view path, bool followLast = false) = 0;
  virtual void CloseFolder(int folder) = 0;
  virtual bool Identify(int folder, TFileIdentity& identity) = 0;
  // The identity of the folder that holds the open folder now.
  virtual bool IdentifyParent(int folder, TFileIdentity& identity) = 0;
  // Calls each() for every entry but "." and ".."; a descriptor is listed once.
  virtual bool ListFolder(int folder, const std::function<void(const TFolderEntry&)>& each) = 0;
  virtual bool StatAt(int folder, std::string_view name, TEntryStat& stat) = 0;

  // fs.inotify.max_user_watches, or -1 when it cannot be read.
  virtual long MaxUserWatches() = 0;
  // The inotify watches the user holds now, this process included, or -1 when that is not
  // known.
  virtual long WatchesHeld() { return -1; }
};

// The kernel itself. Throws EOSError when no inotify instance can be made.
std::unique_ptr<TInotifyKernel> NewInotifyKernel();

// The user's inotify limit and the watches held, as the kernel's MaxUserWatches and WatchesHeld
// report them (-1: not known).
struct TWatchLimit {
  long MaxUserWatches = -1;
  long WatchesHeld = -1;
};
// Tests put figures of their own in place of the machine's (an empty function: the machine's
// again), so that a small limit can be tried without changing the machine's sysctl.
void SetWatchLimitSourceForTesting(std::function<TWatchLimit()> source);

// The watches held by the processes of this effective user whose descriptors can be read: the
// "inotify wd:" lines of /proc/<pid>/fdinfo/<fd>. An inotify descriptor shared by two
// processes is counted twice (an estimate on the safe side); -1 without /proc.
long CountWatchesHeld();

}  // namespace fw
