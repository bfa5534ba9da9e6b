/*
 * Implements the version resource calls for Linux. The program file is opened, FindVersionResource
 * locates the resource by reading through ReadAt, and the bytes are then copied out or parsed by
 * QueryVersionBlock. VersionInfoSize and ReadVersionInfo each open and locate afresh, and every
 * failure leaves its reason in errno.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"
#include "platform/version_block.h"
#include "platform/version_resource.h"

namespace fw {
namespace {

bool ReadAt(void* context, std::uint64_t offset, void* into, std::size_t n) {
  const int fd = *static_cast<int*>(context);
  auto* p = static_cast<char*>(into);
  // pread can return fewer bytes than asked, so the loop advances until all n bytes arrive; EINTR
  // retries, and a zero return (end of file) fails instead of spinning.
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, n -= static_cast<std::size_t>(r), offset += static_cast<std::uint64_t>(r);
  }
  return true;
}

// Finds the resource; errno tells why when there is none.
std::pair<std::uint64_t, std::uint32_t> Locate(const std::u16string& path, int& fd) {
  fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {0, 0};
  const auto found = FindVersionResource(&ReadAt, &fd);
  if (found.second == 0) {
    ::close(fd);
    fd = -1;
    errno = ENODATA;
  }
  return found;
}

}  // namespace

std::uint32_t VersionInfoSize(const std::u16string& path) {
  int fd;
  const auto found = Locate(path, fd);
  if (fd >= 0) ::close(fd);
  return found.second;
}

bool ReadVersionInfo(const std::u16string& path, std::uint32_t size, void* data) {
  int fd;
  const auto found = Locate(path, fd);
  if (fd < 0) return false;
  // Copies the smaller of the two sizes; bytes of a larger buffer beyond the resource stay
  // untouched.
  const std::uint32_t n = found.second < size ? found.second : size;
  const bool ok = ReadAt(&fd, found.first, data, n);
  ::close(fd);
  if (!ok) errno = EIO;
  return ok;
}

bool QueryVersionValue(const void* block, std::uint32_t size, const std::u16string& subBlock,
                       const void** value, std::uint32_t* length) {
  if (QueryVersionBlock(block, size, subBlock, value, length)) return true;
  errno = ENODATA;
  return false;
}

}  // namespace fw
