/*
 * Linux side of the blocked files: UnreadableFile binds a Unix socket at the path, so a node
 * exists there that open cannot read, and UnwritableFolder makes the parent folder immutable
 * through the inode flags when running as root, or sets mode 0555 otherwise. Each object records
 * in how_ which step it took, so that its destructor undoes only that step.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/blocked_files.h"

namespace fw::test {
namespace {

// These are the values of how_. Zero means nothing was changed and Ready() is false.
constexpr int kImmutable = 1, kReadOnly = 2;

// Reads the folder's inode flags, then sets or clears only the immutable bit. Returns false if the
// folder cannot be opened or if either ioctl fails, as on a file system without that flag.
bool SetImmutable(const std::filesystem::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

UnreadableFile::UnreadableFile(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  handle_ = fd;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // A path that does not fit sun_path together with its terminating zero leaves ready_ false. The
  // socket is still closed by the destructor.
  if (fd < 0 || text.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  ready_ = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

UnreadableFile::~UnreadableFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

UnwritableFolder::UnwritableFolder(const std::filesystem::path& file) : path_(file) {
  const auto folder = file.parent_path();
  if (::geteuid() == 0) {
    if (SetImmutable(folder, true)) how_ = kImmutable;
  } else if (::chmod(folder.c_str(), 0555) == 0) {
    how_ = kReadOnly;
  }
  ready_ = how_ != 0;
}

UnwritableFolder::~UnwritableFolder() {
  const auto folder = path_.parent_path();
  if (how_ == kImmutable) SetImmutable(folder, false);
  // 0755 gives back a usable mode, which need not be the mode the folder had before.
  if (how_ == kReadOnly) ::chmod(folder.c_str(), 0755);
}

}  // namespace fw::test
