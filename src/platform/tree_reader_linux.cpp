#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/entry_facts_linux.h"
#include "platform/error.h"
#include "platform/fnv.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/tree_reader.h"

namespace fw {
namespace {

constexpr unsigned kWanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME;

// The identity is the inode number and, where the file system keeps one, the birth time: a file
// deleted and another made at once often gets the same inode number, and a rename would be seen
// where there was none.
TEntryFacts FactsOf(const struct statx& st) {
  TEntryFacts f;
  f.Folder = S_ISDIR(st.stx_mode);
  f.Size = f.Folder ? 0 : st.stx_size;
  f.ModifiedNs = static_cast<std::int64_t>(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
  f.Device = (std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor;
  f.FileId = st.stx_ino != 0 ? st.stx_ino : 1;  // 0 means "no identity"
  if ((st.stx_mask & STATX_BTIME) != 0) {
    const auto born =
        static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000000000U + st.stx_btime.tv_nsec;
    f.Born = static_cast<std::uint16_t>(((born + 1) * 0x9E3779B97F4A7C15ULL) >> 48) | 1U;
    f.BornNs = static_cast<std::int64_t>(born);
  }
  return f;
}

}  // namespace

std::uint64_t DeviceOfStat(std::uint64_t stDev) {
  const auto dev = static_cast<dev_t>(stDev);
  return (std::uint64_t{major(dev)} << 32) | minor(dev);
}

bool EntryFactsAt(int folderFd, const char* name, TEntryFacts& facts) {
  struct statx st;
  if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kWanted, &st) != 0) {
    return false;
  }
  facts = FactsOf(st);
  return true;
}

namespace {

template <class T>
std::uint32_t MixValue(std::uint32_t h, const T& value) {
  return Fnv1a32(&value, sizeof value, h);
}

// Calls read(buffer, size) (llistxattr, lgetxattr) until `out` holds all it gives; the size
// may grow between the two calls.
template <class Read>
bool ReadAll(std::vector<char>& out, Read read) {
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t size = read(nullptr, 0);
    if (size < 0) return false;
    out.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    const ssize_t got = read(out.data(), out.size());
    if (got >= 0) {
      out.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

// Access control lists and security labels; the other extended attributes (a user's own, a
// program's) change nothing a watch reports.
bool IsSecurityAttribute(std::string_view name) {
  return name.starts_with("security.") || name == "system.posix_acl_access" ||
         name == "system.posix_acl_default";
}

// The digest of those attributes of `path` (not followed when a link), whatever order they are
// listed in. False when they cannot be read.
bool SecurityDigest(const std::string& path, std::uint32_t& digest) {
  std::vector<char> names;
  const bool listed = ReadAll(names, [&](char* buffer, std::size_t size) {
    return ::llistxattr(path.c_str(), buffer, size);
  });
  digest = 0;
  if (!listed) return errno == ENOTSUP;  // a file system without them
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    const std::size_t length = ::strnlen(name, names.size() - at);
    at += length + 1;
    if (!IsSecurityAttribute(std::string_view(name, length))) continue;
    const bool read = ReadAll(value, [&](char* buffer, std::size_t size) {
      return ::lgetxattr(path.c_str(), name, buffer, size);
    });
    if (!read && errno == ENODATA) continue;  // taken away meanwhile
    if (!read) return false;
    digest += Fnv1a32(value.data(), value.size(), Fnv1a32(name, length + 1));
  }
  return true;
}

std::uint32_t MixTime(std::uint32_t h, const struct statx_timestamp& t) {
  return MixValue(MixValue(h, t.tv_sec), t.tv_nsec);
}

}  // namespace

// The root is reached by its path, except between Hold and Release: a descriptor held open on
// it keeps the kernel from reporting the watched folder's deletion until it is closed.
struct TTreeReader::TImpl {
  std::string root;  // with a trailing "/"
  int held = -1;     // the root, while held
  int holds = 0;
  // What to open `relative` by: the held root and the relative path, or the full path.
  std::pair<int, std::string> At(std::string_view relative) const {
    if (held >= 0) return {held, relative.empty() ? std::string(".") : std::string(relative)};
    std::string path = root;
    path.append(relative);
    return {AT_FDCWD, std::move(path)};
  }
};

TTreeReader::TTreeReader(const std::u16string& root) : impl_(std::make_unique<TImpl>()) {
  impl_->root = Utf16ToUtf8(root);
  if (impl_->root.empty() || impl_->root.back() != '/') impl_->root.push_back('/');
  struct stat st;
  if (::stat(impl_->root.c_str(), &st) != 0) throw EOSError(errno, SystemErrorText(errno));
  if (!S_ISDIR(st.st_mode)) throw EOSError(ENOTDIR, SystemErrorText(ENOTDIR));
}

TTreeReader::~TTreeReader() {
  if (impl_->held >= 0) ::close(impl_->held);
}

void TTreeReader::Hold() {
  if (impl_->holds++ == 0) {
    impl_->held = ::open(impl_->root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
}

void TTreeReader::Release() {
  if (impl_->holds == 0 || --impl_->holds > 0) return;
  if (impl_->held >= 0) ::close(impl_->held);
  impl_->held = -1;
}

bool TTreeReader::List(
    std::string_view relative,
    const std::function<void(std::string_view name, const TEntryFacts& facts)>& each) {
  // The root itself may be a link; nothing below it is followed.
  const int noFollow = relative.empty() ? 0 : O_NOFOLLOW;
  const auto [base, path] = impl_->At(relative);
  const int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    TEntryFacts facts;
    if (EntryFactsAt(fd, e->d_name, facts)) each(name, facts);
    errno = 0;
  }
  const bool ok = errno == 0;
  ::closedir(dir);
  return ok;
}

bool TTreeReader::Stat(std::string_view relative, TEntryFacts& facts) {
  const auto [base, path] = impl_->At(relative);
  return EntryFactsAt(base, path.c_str(), facts);
}

bool TTreeReader::AttributeStamp(std::string_view relative, std::uint32_t parts,
                                 std::uint32_t& stamp) {
  const auto [base, path] = impl_->At(relative);
  struct statx st;
  constexpr unsigned kAttributes =
      STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (::statx(base, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kAttributes, &st) !=
      0) {
    return false;
  }
  std::uint32_t h = MixValue(kFnv32Start, parts);
  if ((parts & apMode) != 0) h = MixValue(h, st.stx_mode);
  if ((parts & apOwner) != 0) h = MixValue(MixValue(h, st.stx_uid), st.stx_gid);
  if ((parts & apAccessTime) != 0) h = MixTime(h, st.stx_atime);
  if ((parts & apModifiedTime) != 0) h = MixTime(h, st.stx_mtime);
  if ((parts & apBirthTime) != 0 && (st.stx_mask & STATX_BTIME) != 0) {
    h = MixTime(h, st.stx_btime);
  }
  if ((parts & apSecurity) != 0) {
    std::uint32_t digest = 0;
    std::string full = impl_->root;
    full.append(relative);
    if (!SecurityDigest(full, digest)) return false;
    h = MixValue(h, digest);
  }
  stamp = h == 0 ? 1 : h;
  return true;
}

}  // namespace fw
