/*
 * Implements the inotify kernel interface over Linux system calls. It holds one non-blocking
 * inotify descriptor, opens folders as descriptors, lists them with getdents64 and stats entries
 * without following links. When /proc/self/fd can be searched, a watch is added through the folder
 * descriptor's /proc entry. Otherwise each folder opened is remembered by path in paths_ until
 * CloseFolder drops it, and AddWatch uses that path. Watch limits come from /proc/sys or a source
 * set by tests, and watches held are summed from the fdinfo of processes with the same effective
 * user.
 */
#include "watch/inotify_kernel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "platform/error.h"

namespace fw {
namespace {

// A function-local static, so every kernel in the process sees the same test source; an empty
// function means the machine's figures are read.
std::function<TWatchLimit()>& LimitSource() {
  static std::function<TWatchLimit()> source;
  return source;
}

// True only for a non-empty run of decimal digits, so "." and ".." and other names are skipped
// when scanning /proc entries and fdinfo entries; "" gives false.
bool AllDigits(const char* name) {
  if (*name == 0) return false;
  for (; *name != 0; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// The effective user of the process with this /proc entry (the second figure of "Uid:"), or
// false when it cannot be read.
bool ProcessUser(int procFd, const char* pid, uid_t& euid) {
  const int dir = ::openat(procFd, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const int fd = ::openat(dir, "status", O_RDONLY | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return false;
  FILE* f = ::fdopen(fd, "r");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  char line[256];
  bool found = false;
  unsigned long real = 0, effective = 0;
  // Stops at the first line that yields both numbers; when no "Uid:" line parses, found stays
  // false and the caller skips this process.
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    found = std::sscanf(line, "Uid: %lu %lu", &real, &effective) == 2;
  }
  std::fclose(f);
  euid = static_cast<uid_t>(effective);
  return found;
}

// The "inotify wd:" lines of every descriptor of one process that can be read.
long WatchesOfProcess(int procFd, const char* pid) {
  const std::string path = std::string(pid) + "/fdinfo";
  const int dirFd = ::openat(procFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return 0;
  }
  long count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!AllDigits(entry->d_name)) continue;
    // Opened relative to the fdinfo folder; a descriptor closed since readdir listed it fails to
    // open and is skipped.
    const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
      ::close(fd);
      continue;
    }
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      // Each watch of an inotify descriptor has its own line, so a descriptor holding three
      // watches adds 3.
      if (std::strncmp(line, "inotify wd:", 11) == 0) ++count;
    }
    std::fclose(f);
  }
  ::closedir(dir);
  return count;
}

TEntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return TEntryKind::Folder;
  if (S_ISREG(mode)) return TEntryKind::File;
  return TEntryKind::Other;
}

TEntryKind KindOfDirentType(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return TEntryKind::Folder;
    case DT_REG:
      return TEntryKind::File;
    case DT_UNKNOWN:
      return TEntryKind::Unknown;
    default:
      return TEntryKind::Other;
  }
}

// Keeps errno across the clean-up calls of a failed operation.
struct SavedErrno {
  int value = errno;
  ~SavedErrno() { errno = value; }
};

class TLinuxInotifyKernel final : public TInotifyKernel {
 public:
  TLinuxInotifyKernel() {
    // IN_NONBLOCK lets ReadEvents report an empty queue as 0 through EAGAIN instead of blocking
    // the watcher's thread.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw EOSError::FromLastError();
    // Without /proc a watch is added by the folder's path (and a moved folder may be missed).
    by_descriptor_ = ::access("/proc/self/fd", X_OK) == 0;
  }
  ~TLinuxInotifyKernel() override { ::close(fd_); }

  int EventFd() const override { return fd_; }

  long ReadEvents(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      return -1;
    }
  }

  int AddWatch(int folder, std::uint32_t mask) override {
    // The folder must have come from OpenFolder on this kernel, or there is no path and EBADF is
    // returned. IN_DONT_FOLLOW is added unless the opening itself followed the last link.
    if (!by_descriptor_) {
      auto it = paths_.find(folder);
      if (it == paths_.end()) {
        errno = EBADF;
        return -1;
      }
      return ::inotify_add_watch(fd_, it->second.path.c_str(),
                                 mask | (it->second.followed ? 0 : IN_DONT_FOLLOW));
    }
    // The descriptor's entry in /proc leads to the very folder that was opened (and listed),
    // wherever it is now; a path could lead to another one by then.
    char path[40];
    // "/proc/self/fd/" is 14 bytes, and any int adds at most 11 more plus the terminator, which
    // fits in 40.
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", folder);
    return ::inotify_add_watch(fd_, path, mask);
  }

  void RemoveWatch(int wd) override { ::inotify_rm_watch(fd_, wd); }

  int OpenFolder(int at, std::string_view path, bool followLast) override {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW);
    int base = at == kNoFolder ? AT_FDCWD : at;
    int ownBase = -1;
    std::string_view rest = path;
    // The kernel takes paths below PATH_MAX in one call; deeper folders are reached in steps.
    while (rest.size() >= PATH_MAX) {
      // Searching from PATH_MAX - 2 keeps each piece at most PATH_MAX - 2 bytes. With PATH_MAX
      // 4096, a 5000-byte path whose last slash in range is at 4000 opens those 4000 bytes first
      // and continues with the remaining 999.
      std::size_t cut = rest.rfind('/', PATH_MAX - 2);
      if (cut == std::string_view::npos) {
        errno = ENAMETOOLONG;
        if (ownBase >= 0) ::close(ownBase);
        return -1;
      }
      // A cut at 0 means the only slash in range is the leading one, so the piece is the root
      // folder.
      const std::string piece(cut == 0 ? std::string_view("/") : rest.substr(0, cut));
      // O_PATH descriptors serve only as bases for the next openat.
      const int next = ::openat(base, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (ownBase >= 0) {
        // Keeps openat's errno through the close, so a failure reports why the step failed.
        SavedErrno keep;
        ::close(ownBase);
      }
      if (next < 0) return -1;
      // The new step replaces the previous base, which was closed above, so at most one
      // intermediate descriptor is open at a time.
      base = ownBase = next;
      rest.remove_prefix(cut + 1);
    }
    const std::string last(rest);
    const int fd = ::openat(base, last.c_str(), flags);
    if (ownBase >= 0) {
      SavedErrno keep;
      ::close(ownBase);
    }
    // The whole path as given is stored, not the last piece, so AddWatch can reach the folder from
    // the root or from at's stored path.
    if (fd >= 0 && !by_descriptor_) RememberPath(fd, at, path, followLast);
    return fd;
  }

  void CloseFolder(int folder) override {
    if (!by_descriptor_) paths_.erase(folder);
    ::close(folder);
  }

  bool Identify(int folder, TFileIdentity& identity) override {
    struct stat st;
    if (::fstat(folder, &st) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

  bool IdentifyParent(int folder, TFileIdentity& identity) override {
    struct stat st;
    // ".." is resolved now, so this gives the folder's current parent even after it was moved.
    if (::fstatat(folder, "..", &st, 0) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
  }

  bool ListFolder(int folder, const std::function<void(const TFolderEntry&)>& each) override {
    for (;;) {
      // getdents64 continues from the descriptor's offset, so a second listing of the same
      // descriptor returns nothing. Names point into list_buffer_ and are valid only during the
      // callback.
      const ssize_t n = ::getdents64(folder, list_buffer_, sizeof list_buffer_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      for (ssize_t offset = 0; offset < n;) {
        const auto* entry = reinterpret_cast<const dirent64*>(list_buffer_ + offset);
        // Advanced before the skip, so "." and ".." do not stall the loop.
        offset += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        each({name, KindOfDirentType(entry->d_type), static_cast<std::uint64_t>(entry->d_ino)});
      }
    }
  }

  bool StatAt(int folder, std::string_view name, TEntryStat& stat) override {
    const std::string n(name);
    struct stat st;
    if (::fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    stat.Kind = KindOfMode(st.st_mode);
    stat.Identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    stat.Size = static_cast<std::uint64_t>(st.st_size);
    // For example, 5 s and 7 ns give 5000000007.
    stat.ModifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
  }

  long MaxUserWatches() override {
    // A test source replaces both figures, so a small limit can be tried without the machine's
    // sysctl.
    if (const auto& source = LimitSource()) return source().MaxUserWatches;
    long value = -1;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "r")) {
      // Stays -1 when the file is missing or does not start with a number.
      if (std::fscanf(f, "%ld", &value) != 1) value = -1;
      std::fclose(f);
    }
    return value;
  }

  long WatchesHeld() override {
    if (const auto& source = LimitSource()) return source().WatchesHeld;
    return CountWatchesHeld();
  }

 private:
  struct OpenedPath {
    std::string path;
    bool followed = false;
  };

  // A folder opened below at gets at's stored path, "/" and path; when at is kNoFolder or unknown,
  // path alone is stored.
  void RememberPath(int fd, int at, std::string_view path, bool followLast) {
    std::string full;
    if (at != kNoFolder) {
      auto it = paths_.find(at);
      if (it != paths_.end()) full = it->second.path + "/";
    }
    full += path;
    paths_[fd] = {std::move(full), followLast};
  }

  int fd_ = -1;
  bool by_descriptor_ = true;
  std::unordered_map<int, OpenedPath> paths_;  // only without /proc
  // Aligned so that the dirent64 records read from it can be accessed through the casts in
  // ListFolder.
  alignas(8) unsigned char list_buffer_[32 * 1024];
};

}  // namespace

std::unique_ptr<TInotifyKernel> NewInotifyKernel() {
  return std::make_unique<TLinuxInotifyKernel>();
}

void SetWatchLimitSourceForTesting(std::function<TWatchLimit()> source) {
  LimitSource() = std::move(source);
}

long CountWatchesHeld() {
  const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (procFd < 0) return -1;
  DIR* proc = ::fdopendir(procFd);
  if (proc == nullptr) {
    ::close(procFd);
    return -1;
  }
  const uid_t me = ::geteuid();
  long count = 0;
  while (const dirent* entry = ::readdir(proc)) {
    uid_t user = 0;
    // Only pid entries whose status gives this process's effective user are counted; processes
    // whose status cannot be read are skipped.
    if (!AllDigits(entry->d_name) || !ProcessUser(::dirfd(proc), entry->d_name, user) ||
        user != me) {
      continue;
    }
    count += WatchesOfProcess(::dirfd(proc), entry->d_name);
  }
  ::closedir(proc);
  return count;
}

}  // namespace fw
