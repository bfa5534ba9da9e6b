/*
 * Follows the process's mount table to tell which folders below a watched root gained or lost a
 * mount. Open resolves the root and opens the table twice: the first descriptor is put in an epoll
 * set for EPOLLPRI, next to an optional event descriptor, so one wait wakes on either; the second
 * is what Check polls without blocking and rereads. Open also records the starting set of mounts
 * below the root. Check parses the table anew, returns the folders whose mounts differ from the
 * stored set, outer ones first, and then stores the new set.
 */
#include "watch/mount_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace fw {
namespace {

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// The table writes a space, tab, line break and backslash in a path as \040, \011, \012, \134.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The i + 3 < size test makes sure three digits follow; a backslash without them is copied as
    // it stands.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a space.
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The first `count` space-separated fields of a line; fewer when the line has fewer.
std::vector<std::string_view> Fields(std::string_view line, std::size_t count) {
  std::vector<std::string_view> fields;
  while (fields.size() < count && !line.empty()) {
    const std::size_t space = line.find(' ');
    fields.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return fields;
}

bool ParseId(std::string_view text, std::uint64_t& id) {
  // Nineteen decimal digits at most keep id * 10 + digit inside 64 bits.
  if (text.empty() || text.size() > 19) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::size_t Depth(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  // id parent major:minor root mount-point options ...
  std::vector<TMountEntry> mounts;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::vector<std::string_view> f = Fields(line, 5);
    TMountEntry entry;
    // Lines with fewer than five fields, a non-numeric id or a mount point not starting with '/'
    // are skipped; only the id and the mount point are kept.
    if (f.size() < 5 || !ParseId(f[0], entry.Id) || f[4].empty() || f[4][0] != '/') continue;
    entry.Point = Unescape(f[4]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

TMountSet MountsBelow(const std::vector<TMountEntry>& mounts, std::string_view root) {
  std::string prefix(root);
  // With root "/home/u" the prefix is "/home/u/": a mount on "/home/u/data" gives "data", while
  // the root's own mount is not longer than the prefix and is left out.
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
  TMountSet below;
  for (const TMountEntry& m : mounts) {
    if (m.Point.size() > prefix.size() && m.Point.compare(0, prefix.size(), prefix) == 0) {
      std::string rel = m.Point.substr(prefix.size());
      while (!rel.empty() && rel.back() == '/')
        rel.pop_back();
      if (!rel.empty()) below.emplace(m.Id, std::move(rel));
    }
  }
  return below;
}

std::vector<std::string> ChangedPlaces(const TMountSet& before, const TMountSet& after) {
  std::vector<std::pair<std::uint64_t, std::string>> changed;
  // Both sets are sorted, so the difference holds each (id, place) pair found on one side only; a
  // mount kept at the same place with the same id is not reported.
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(changed));
  std::vector<std::string> places;
  places.reserve(changed.size());
  for (auto& [id, rel] : changed)
    places.push_back(std::move(rel));
  // Sorting by depth puts outer folders before the folders inside them and makes equal places
  // adjacent, so unique drops a place that was both unmounted and mounted.
  std::sort(places.begin(), places.end(), [](const std::string& a, const std::string& b) {
    const std::size_t da = Depth(a), db = Depth(b);
    return da != db ? da < db : a < b;
  });
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

std::unique_ptr<TMountWatch> TMountWatch::Open(const std::string& root, int eventFd) {
  std::unique_ptr<TMountWatch> watch(new TMountWatch());
  // The table names folders by their real paths; the root may be reached through a link.
  char real[PATH_MAX];
  // If realpath fails, the root is used as given.
  watch->root_ = ::realpath(root.c_str(), real) != nullptr ? std::string(real) : root;
  watch->wake_fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  watch->check_fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  watch->epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  // Returning here destroys the half-built watch, whose destructor closes the descriptors already
  // opened.
  if (watch->wake_fd_ < 0 || watch->check_fd_ < 0 || watch->epoll_fd_ < 0) return nullptr;
  epoll_event table{};
  table.events = EPOLLPRI;
  table.data.fd = watch->wake_fd_;
  if (::epoll_ctl(watch->epoll_fd_, EPOLL_CTL_ADD, watch->wake_fd_, &table) != 0) return nullptr;
  if (eventFd >= 0) {
    epoll_event events{};
    events.events = EPOLLIN;
    events.data.fd = eventFd;
    if (::epoll_ctl(watch->epoll_fd_, EPOLL_CTL_ADD, eventFd, &events) != 0) return nullptr;
  }
  std::string text;
  // If this read fails, mounts_ keeps its initial value, and the next readable check compares
  // against that.
  if (watch->ReadTable(text) == 0) watch->mounts_ = MountsBelow(ParseMountInfo(text), watch->root_);
  return watch;
}

TMountWatch::~TMountWatch() {
  for (int fd : {wake_fd_, check_fd_, epoll_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

int TMountWatch::ReadTable(std::string& text) const {
  text.clear();
  // The same descriptor is read on every check, so it is rewound first.
  if (::lseek(check_fd_, 0, SEEK_SET) != 0) return errno;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(check_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // A table over kMaxTableBytes is refused with EFBIG rather than read on.
    if (text.size() + static_cast<std::size_t>(n) > kMaxTableBytes) return EFBIG;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

TMountWatch::TCheck TMountWatch::Check(std::vector<std::string>& places, int& error) {
  places.clear();
  error = 0;
  pollfd fd{check_fd_, POLLPRI, 0};
  // A zero timeout never blocks; without POLLPRI the table is taken as unchanged and is not read.
  if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLPRI) == 0) return TCheck::Unchanged;
  // The report is taken before the table is read: a change made while it is read is
  // reported again.
  std::string text;
  error = ReadTable(text);
  if (error != 0) return TCheck::Unreadable;
  auto now = MountsBelow(ParseMountInfo(text), root_);
  places = ChangedPlaces(mounts_, now);
  mounts_ = std::move(now);
  // A change to mounts outside the root leaves places empty and counts as unchanged.
  return places.empty() ? TCheck::Unchanged : TCheck::Changed;
}

}  // namespace fw
