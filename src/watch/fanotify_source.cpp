#include "watch/fanotify_source.h"

#include <fcntl.h>
#include <linux/fanotify.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/notify_record.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

constexpr std::size_t kReadBufferSize = std::size_t{256} * 1024;
// A round reads at most this many events before it handles them.
constexpr std::size_t kRoundEvents = 65536;
// Beyond this many folders known, the cache starts again (folders outside the tree add up).
constexpr std::size_t kCacheLimit = 200000;

// A handle's key: its type and bytes. `h` points at a struct file_handle.
std::string HandleKey(const unsigned char* h, const unsigned char* end, std::size_t* used) {
  file_handle head{};
  if (h + sizeof head > end) return {};
  std::memcpy(&head, h, sizeof head);
  if (h + sizeof head + head.handle_bytes > end) return {};
  if (used != nullptr) *used = sizeof head + head.handle_bytes;
  std::string key(sizeof head.handle_type + head.handle_bytes, '\0');
  std::memcpy(key.data(), &head.handle_type, sizeof head.handle_type);
  std::memcpy(key.data() + sizeof head.handle_type, h + sizeof head, head.handle_bytes);
  return key;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path[folder.size()] == '/' || folder == "/");
}

// Test seams (TFanotifySource::KeepQueueLimitForTesting, PauseReadsForTesting).
std::atomic<bool> g_keep_queue_limit{false};
std::atomic<bool> g_reads_paused{false};
std::atomic<bool> g_read_met_pause{false};

int InitGroup(unsigned flags, bool& target, bool& unlimited) {
  // The richest group the kernel allows: the entry's own handle (5.17) and no queue limit.
  const unsigned base =
      FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_FID | FAN_NONBLOCK | FAN_CLOEXEC | flags;
  const unsigned extras[] = {FAN_REPORT_TARGET_FID | FAN_UNLIMITED_QUEUE, FAN_UNLIMITED_QUEUE,
                             FAN_REPORT_TARGET_FID, 0u};
  for (const unsigned extra : extras) {
    if ((extra & FAN_UNLIMITED_QUEUE) != 0 && g_keep_queue_limit) continue;
    const int fd = ::fanotify_init(base | extra, O_RDONLY);
    if (fd >= 0) {
      target = (extra & FAN_REPORT_TARGET_FID) != 0;
      unlimited = (extra & FAN_UNLIMITED_QUEUE) != 0;
      return fd;
    }
    if (errno == EPERM && extra == 0) return -1;
  }
  return -1;
}

// A folder of the root's file system for open_by_handle_at: its parent where that is on the
// same file system, else the root itself (a file system's top cannot be deleted while mounted).
// Not the root where it can be deleted: a folder held open is not freed when it is deleted, and
// the kernel says the deletion (FAN_DELETE_SELF) only once it is freed.
int OpenMountFolder(const std::string& root) {
  const std::size_t slash = root.rfind('/');
  const std::string parent = slash == 0 || slash == std::string::npos ? "/" : root.substr(0, slash);
  struct stat rootFacts {
  }, parentFacts{};
  if (parent != root && ::stat(root.c_str(), &rootFacts) == 0 &&
      ::stat(parent.c_str(), &parentFacts) == 0 && rootFacts.st_dev == parentFacts.st_dev) {
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void TFanotifySource::KeepQueueLimitForTesting(bool keep) {
  g_keep_queue_limit = keep;
}

void TFanotifySource::PauseReadsForTesting(bool pause) {
  g_read_met_pause = false;
  g_reads_paused = pause;
}

bool TFanotifySource::ReadMetPauseForTesting() {
  return g_read_met_pause;
}

TFanotifySource::TFanotifySource(const std::string& rootPath, bool subtree, std::uint32_t filter,
                                 std::size_t capacity, TChangeSink& sink)
    : subtree_(subtree),
      filter_(filter),
      sink_(sink),
      output_(sink, capacity, [](int, std::string_view, std::u16string&) { return false; }),
      buffer_(kReadBufferSize) {
  auto fail = [](int code) { throw EOSError(code, SystemErrorText(code)); };
  // The root through a symbolic link is the folder it leads to.
  char* real = ::realpath(rootPath.c_str(), nullptr);
  if (real == nullptr) fail(errno);
  root_ = real != nullptr ? real : "";
  std::free(real);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own
  mount_.fd = OpenMountFolder(root_);
  if (mount_.fd < 0) fail(errno);

  group_.fd = InitGroup(0, target_fids_, unlimited_queue_);
  if (group_.fd < 0) fail(errno);

  std::uint64_t mask = FAN_CREATE | FAN_DELETE | FAN_DELETE_SELF | FAN_MOVE_SELF | FAN_ONDIR;
  if (filter & (kNotifyChangeSize | kNotifyChangeLastWrite)) mask |= FAN_MODIFY;
  if (filter & (kNotifyChangeAttributes | kNotifyChangeSecurity | kNotifyChangeLastWrite |
                kNotifyChangeCreation | kNotifyChangeLastAccess)) {
    mask |= FAN_ATTRIB;
  }
  // A rename as one event with both names where the kernel has it (5.17), else its two halves.
  renames_ = ::fanotify_mark(group_.fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask | FAN_RENAME,
                             AT_FDCWD, root_.c_str()) == 0;
  if (!renames_ &&
      ::fanotify_mark(group_.fd, FAN_MARK_ADD | FAN_MARK_FILESYSTEM,
                      mask | FAN_MOVED_FROM | FAN_MOVED_TO, AT_FDCWD, root_.c_str()) != 0) {
    fail(errno);
  }

  // The root's own handle: the first folder known.
  std::vector<unsigned char> handle(sizeof(file_handle) + MAX_HANDLE_SZ);
  auto* fh = reinterpret_cast<file_handle*>(handle.data());
  fh->handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (::name_to_handle_at(AT_FDCWD, root_.c_str(), fh, &mountId, 0) != 0) fail(errno);
  root_handle_ = HandleKey(handle.data(), handle.data() + handle.size(), nullptr);
  cache_[root_handle_] = root_;
}

TFanotifySource::~TFanotifySource() = default;

TFanotifySource::Fd::~Fd() {
  if (fd >= 0) ::close(fd);
}

bool TFanotifySource::Arm() {
  if (!armed_) {
    armed_ = true;
    sink_.ReportProgress(-1, true);  // the file system is watched as a whole
  }
  return true;
}

// ---- Reading ------------------------------------------------------------------------------

// One information record of an event: a handle, with a name after it for the *_NAME types.
void TFanotifySource::ParseInfo(std::uint8_t type, const unsigned char* record,
                                const unsigned char* end, Event& ev) {
  const unsigned char* h = record + sizeof(fanotify_event_info_fid);
  std::size_t used = 0;
  std::string key = HandleKey(h, end, &used);
  std::string name;
  if (used > 0 && h + used < end) {
    const auto* text = reinterpret_cast<const char*>(h + used);
    name.assign(text, ::strnlen(text, static_cast<std::size_t>(end - h) - used));
  }
  switch (type) {
    case FAN_EVENT_INFO_TYPE_FID:
      ev.entry = std::move(key);
      break;
    case FAN_EVENT_INFO_TYPE_DFID_NAME:
    case FAN_EVENT_INFO_TYPE_OLD_DFID_NAME:
      ev.dir = std::move(key);
      ev.name = std::move(name);
      break;
    case FAN_EVENT_INFO_TYPE_DFID:
      ev.dir = std::move(key);
      break;
    case FAN_EVENT_INFO_TYPE_NEW_DFID_NAME:
      ev.newDir = std::move(key);
      ev.newName = std::move(name);
      break;
    default:
      break;
  }
}

void TFanotifySource::ParseChunk(const unsigned char* data, std::size_t bytes) {
  // Records follow each other at any alignment (names make them of any length): copied out.
  std::size_t offset = 0;
  while (offset + sizeof(fanotify_event_metadata) <= bytes) {
    fanotify_event_metadata m{};
    std::memcpy(&m, data + offset, sizeof m);
    if (m.event_len < sizeof m || offset + m.event_len > bytes) break;
    const unsigned char* start = data + offset;
    offset += m.event_len;
    if (m.vers != FANOTIFY_METADATA_VERSION) continue;
    if (m.fd >= 0) ::close(m.fd);
    Event ev;
    ev.mask = m.mask;
    ev.pid = m.pid;
    const unsigned char* p = start + m.metadata_len;
    const unsigned char* end = start + m.event_len;
    while (p + sizeof(fanotify_event_info_header) <= end) {
      fanotify_event_info_header hdr{};
      std::memcpy(&hdr, p, sizeof hdr);
      if (hdr.len == 0 || p + hdr.len > end) break;
      ParseInfo(hdr.info_type, p, p + hdr.len, ev);
      p += hdr.len;
    }
    events_.push_back(std::move(ev));
  }
}

long TFanotifySource::Collect() {
  const std::size_t first = events_.size();
  while (events_.size() < kRoundEvents) {
    const ssize_t n = ::read(group_.fd, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return -1;
    if (n == 0) break;
    ParseChunk(buffer_.data(), static_cast<std::size_t>(n));
  }
  IndexFrom(first);
  return static_cast<long>(events_.size() - first);
}

// Events that name an entry by its handle, with the folder and name it had.
void TFanotifySource::IndexFrom(std::size_t first) {
  for (std::size_t i = first; i < events_.size(); ++i) {
    const Event& ev = events_[i];
    if (!ev.entry.empty() && !ev.dir.empty()) named_[ev.entry].push_back(i);
    const bool halves = (ev.mask & FAN_MOVED_FROM) != 0 && i + 1 < events_.size() &&
                        (events_[i + 1].mask & FAN_MOVED_TO) != 0;
    if ((ev.mask & FAN_ONDIR) != 0 && ((ev.mask & FAN_RENAME) != 0 || halves))
      folder_renames_.push_back(i);
  }
}

// One round: what is queued now. The mark sees the whole file system, whose changes outside the
// tree may never stop: the loop's wait comes between rounds, so the abort is seen and what was
// found goes out. A round cut short at its size is followed by the next one at once.
bool TFanotifySource::Read() {
  if (g_reads_paused) {
    g_read_met_pause = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  loss_said_ = false;
  processes_.ForgetEnded();
  bool full = true;
  while (full && !root_gone_ && !sink_.AbortRequested() && !g_reads_paused) {
    events_.clear();
    named_.clear();
    folder_renames_.clear();
    const long n = Collect();
    if (n < 0) {
      const int code = errno;
      EmitRemovedFolders();
      output_.Flush();
      errno = code;
      return false;
    }
    full = events_.size() >= kRoundEvents;
    // A round can be long when the file system is busy: an abort is looked for on the way (what
    // is left of the round no longer matters then).
    for (std::size_t i = 0; i < events_.size() && !root_gone_; ++i) {
      if ((i & 255) == 255 && sink_.AbortRequested()) break;
      HandleEvent(i);
    }
    EmitRemovedFolders();
    output_.Flush();
  }
  events_.clear();
  named_.clear();
  folder_renames_.clear();
  return true;
}

// ---- Folders ------------------------------------------------------------------------------

bool TFanotifySource::Resolve(const std::string& handle, std::size_t at, std::string& path,
                              int depth) {
  if (handle.empty() || depth > 256) return false;
  if (auto it = cache_.find(handle); it != cache_.end()) {
    path = it->second;
    return true;
  }
  // A folder deleted or renamed since: the event that says so gives where it was. What the
  // kernel queued meanwhile is read first, so that such an event is among those at hand.
  if (ResolveFromNamingEvent(handle, at, path, depth)) return true;
  if (events_.size() < kRoundEvents && Collect() > 0 &&
      ResolveFromNamingEvent(handle, at, path, depth)) {
    return true;
  }
  if (!OpenHandle(handle, path)) return false;
  // That is where the folder is now; the renames of this round after the event may have moved it
  // since.
  UndoLaterRenames(path, at, depth);
  if (cache_.size() >= kCacheLimit) {
    cache_.clear();
    cache_[root_handle_] = root_;
  }
  cache_[handle] = path;
  return true;
}

// The events of this round that name the folder say where it was: the first after `at` (the
// name it had until then), else the last before it (the name it had from then on). The kernel
// merges the events of one entry that wait in its queue, so a folder made and deleted again is
// one event, before the events inside it.
bool TFanotifySource::ResolveFromNamingEvent(const std::string& handle, std::size_t at,
                                             std::string& path, int depth) {
  auto it = named_.find(handle);
  if (it == named_.end()) return false;
  const std::vector<std::size_t>& list = it->second;
  auto next = std::upper_bound(list.begin(), list.end(), at);
  std::string dir, name;
  // Copies: events_ may grow while the folder that held it is resolved.
  if (next != list.end()) {
    dir = events_[*next].dir;
    name = events_[*next].name;
  } else {
    const Event& before = events_[*std::prev(next)];
    const bool renamed = (before.mask & FAN_RENAME) != 0;
    dir = renamed ? before.newDir : before.dir;
    name = renamed ? before.newName : before.name;
  }
  if (name.empty() || name == ".") return false;
  std::string parent;
  // The folder that held it then, as it was at this event.
  if (!Resolve(dir, at, parent, depth + 1)) return false;
  path = Join(parent, name);
  return true;
}

// Takes the folder renames of the events after `at`, last first, back off `path`.
void TFanotifySource::UndoLaterRenames(std::string& path, std::size_t at, int depth) {
  for (auto j = folder_renames_.rbegin(); j != folder_renames_.rend() && *j > at; ++j) {
    const Event& ev = events_[*j];
    const bool paired = (ev.mask & FAN_RENAME) != 0;
    const Event& to = paired ? ev : events_[*j + 1];
    // Copies: events_ may grow while their folders are resolved.
    const std::string oldDir = ev.dir, oldName = ev.name;
    const std::string newDir = paired ? to.newDir : to.dir, newName = paired ? to.newName : to.name;
    std::string oldParent, newParent;
    if (!Resolve(oldDir, *j, oldParent, depth + 1) || !Resolve(newDir, *j, newParent, depth + 1))
      continue;
    const std::string from = Join(oldParent, oldName), now = Join(newParent, newName);
    if (path == now || IsBelow(path, now)) path.replace(0, now.size(), from);
  }
}

bool TFanotifySource::OpenHandle(const std::string& handle, std::string& path) {
  if (fail_opens_) return false;
  int type = 0;
  std::memcpy(&type, handle.data(), sizeof type);
  const std::size_t bytes = handle.size() - sizeof type;
  std::vector<unsigned char> storage(sizeof(file_handle) + bytes);
  auto* fh = reinterpret_cast<file_handle*>(storage.data());
  fh->handle_bytes = static_cast<unsigned>(bytes);
  fh->handle_type = type;
  std::memcpy(storage.data() + sizeof(file_handle), handle.data() + sizeof type, bytes);
  const int fd = ::open_by_handle_at(mount_.fd, fh, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  char link[PATH_MAX + 1];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link, PATH_MAX);
  ::close(fd);
  if (n <= 0 || link[0] != '/') return false;
  path.assign(link, static_cast<std::size_t>(n));
  // Unlinked but still open somewhere: gone as far as names go.
  constexpr std::string_view kDeleted = " (deleted)";
  return !path.ends_with(kDeleted);
}

void TFanotifySource::FolderRenamed(const std::string& from, const std::string& to) {
  // A folder above the root renamed takes the tree along: it is watched where it went, as inotify
  // watches it.
  if (IsBelow(root_, from)) root_.replace(0, from.size(), to);
  for (auto& [handle, path] : cache_) {
    if (path == from) {
      path = to;
    } else if (IsBelow(path, from)) {
      path.replace(0, from.size(), to);
    }
  }
}

void TFanotifySource::FolderDeleted(const std::string& path) {
  std::erase_if(cache_, [&](const auto& entry) {
    return entry.first != root_handle_ && (entry.second == path || IsBelow(entry.second, path));
  });
}

// ---- Changes ------------------------------------------------------------------------------

bool TFanotifySource::InTree(const std::string& parent, const std::string& name,
                             std::string& rel) const {
  if (parent == root_) {
    rel = name;
    return true;
  }
  if (!subtree_ || !IsBelow(parent, root_)) return false;
  rel = parent.substr(root_ == "/" ? 1 : root_.size() + 1) + "/" + name;
  return true;
}

bool TFanotifySource::ReportsName(bool isDir) const {
  return (filter_ & (isDir ? kNotifyChangeDirName : kNotifyChangeFileName)) != 0;
}

void TFanotifySource::Emit(std::int32_t action, bool isDir, const std::string& rel,
                           std::uint8_t flags, const TChangeWho* who) {
  EmitRemovalsNotAbove(rel);
  std::u16string text;
  AppendUtf8AsUtf16(rel, text);
  output_.Emit(action, isDir, text, flags, who != nullptr ? *who : processes_.Who(pid_));
}

// A folder's removal waits until the changes inside it have gone out: until a change of another
// place comes.
void TFanotifySource::EmitRemovalsNotAbove(const std::string& rel) {
  while (!removed_folders_.empty() && !IsBelow(rel, removed_folders_.back().rel)) {
    const RemovedFolder folder = std::move(removed_folders_.back());
    removed_folders_.pop_back();
    Emit(kFileActionRemoved, true, folder.rel, 0, &folder.who);
  }
}

void TFanotifySource::EmitRemovedFolders() {
  while (!removed_folders_.empty()) {
    const RemovedFolder folder = std::move(removed_folders_.back());
    removed_folders_.pop_back();
    Emit(kFileActionRemoved, true, folder.rel, 0, &folder.who);
  }
}

void TFanotifySource::Lost() {
  EmitRemovedFolders();
  // Paths learnt before may have moved with what was lost.
  cache_.clear();
  cache_[root_handle_] = root_;
  if (loss_said_) return;
  loss_said_ = true;
  output_.Flush();
  sink_.ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
}

void TFanotifySource::RootGone(const char16_t* what) {
  root_gone_ = true;
  EmitRemovedFolders();
  output_.Flush();
  sink_.ReportError(
      u"The watched folder \"" + Utf8ToUtf16(root_) + u"\" " + what + u"; watching has ended",
      ENOENT);
}

void TFanotifySource::HandleEvent(std::size_t at) {
  const Event& ev = events_[at];
  pid_ = ev.pid;
  if (ev.mask & FAN_Q_OVERFLOW) return Lost();
  if ((ev.mask & (FAN_DELETE_SELF | FAN_MOVE_SELF)) != 0) {
    // The object itself, or a folder reported as itself with the name ".".
    const bool root = ev.entry.empty() ? ev.dir == root_handle_ : ev.entry == root_handle_;
    if (root) RootGone((ev.mask & FAN_MOVE_SELF) ? u"was moved or renamed" : u"was deleted");
    return;
  }
  if (ev.mask & FAN_RENAME) {
    const Event copy = ev;  // events_ may grow while paths are resolved
    return HandleRename(at, copy.dir, copy.name, copy.newDir, copy.newName);
  }
  if (ev.mask & FAN_MOVED_FROM) {
    // The second half follows at once; the entry's handle ties them where it is reported.
    if (at + 1 < events_.size() && (events_[at + 1].mask & FAN_MOVED_TO) &&
        events_[at + 1].entry == ev.entry) {
      const Event from = ev, to = events_[at + 1];
      HandleRename(at, from.dir, from.name, to.dir, to.name);
      events_[at + 1].mask = 0;
      return;
    }
    const Event copy = ev;
    return HandleRename(at, copy.dir, copy.name, {}, {});
  }
  if (ev.mask & FAN_MOVED_TO) {
    const Event copy = ev;
    return HandleRename(at, {}, {}, copy.dir, copy.name);
  }
  HandleNamed(at);
}

// A rename or move; a missing side is outside what the kernel reported (a half alone).
void TFanotifySource::HandleRename(std::size_t at, const std::string& oldDir,
                                   const std::string& oldName, const std::string& newDir,
                                   const std::string& newName) {
  const bool isDir = (events_[at].mask & FAN_ONDIR) != 0;
  const std::string entry = events_[at].entry;
  std::string oldParent, newParent, oldRel, newRel;
  const bool oldKnown = !oldDir.empty() && Resolve(oldDir, at, oldParent);
  const bool newKnown = !newDir.empty() && Resolve(newDir, at, newParent);
  if ((!oldDir.empty() && !oldKnown) || (!newDir.empty() && !newKnown)) return Lost();
  const bool oldIn = oldKnown && InTree(oldParent, oldName, oldRel);
  const bool newIn = newKnown && InTree(newParent, newName, newRel);
  if (isDir) {
    const std::string oldPath = oldKnown ? Join(oldParent, oldName) : std::string();
    if (oldKnown && newKnown) {
      FolderRenamed(oldPath, Join(newParent, newName));
    } else if (oldKnown) {
      FolderDeleted(oldPath);
    }
    if (newKnown && !entry.empty()) cache_[entry] = Join(newParent, newName);
  }
  if (!ReportsName(isDir)) return;
  if (oldIn && newIn && oldParent == newParent) {
    Emit(kFileActionRenamedOldName, isDir, oldRel);
    Emit(kFileActionRenamedNewName, isDir, newRel);
    return;
  }
  if (oldIn) Emit(kFileActionRemoved, isDir, oldRel);
  if (newIn) Emit(kFileActionAdded, isDir, newRel);
}

// Created, deleted or changed: one entry in one folder.
void TFanotifySource::HandleNamed(std::size_t at) {
  const Event ev = events_[at];  // events_ may grow while paths are resolved
  // Without a folder: an entry that has no name any more (a file deleted while open), or the
  // top of the file system. Neither is an entry of the tree.
  if (ev.dir.empty()) return;
  std::string parent;
  if (!Resolve(ev.dir, at, parent)) return Lost();
  std::string name = ev.name;
  // An event of a folder itself: its parent's entry, unless it is the root.
  if (name.empty() || name == ".") {
    if (parent == root_ || parent == "/") return;
    const std::size_t slash = parent.rfind('/');
    name = parent.substr(slash + 1);
    parent.resize(slash == 0 ? 1 : slash);
  }
  EntryChanged(ev, parent, name);
}

// The kernel merges the events of one entry that wait in its queue (the same folder, name and
// entry): their mask is one of each kind. An entry is made once and deleted once, and a change
// of it lies between the two, so that is their order.
void TFanotifySource::EntryChanged(const Event& ev, const std::string& parent,
                                   const std::string& name) {
  const bool isDir = (ev.mask & FAN_ONDIR) != 0;
  std::string rel;
  const bool in = InTree(parent, name, rel);
  if ((ev.mask & FAN_CREATE) && isDir && !ev.entry.empty()) cache_[ev.entry] = Join(parent, name);
  if ((ev.mask & FAN_DELETE) && isDir) FolderDeleted(Join(parent, name));
  if (!in) return;
  const bool names = ReportsName(isDir);
  if ((ev.mask & FAN_CREATE) && names) Emit(kFileActionAdded, isDir, rel);
  if (ev.mask & (FAN_MODIFY | FAN_ATTRIB)) {
    // As with inotify: an attribute set alone may change nothing the filter covers; the
    // snapshot's follow compares and drops it then.
    const bool attributesOnly = (ev.mask & FAN_MODIFY) == 0;
    Emit(kFileActionModified, isDir, rel, attributesOnly ? cfAttributes : 0);
  }
  if (!(ev.mask & FAN_DELETE) || !names) return;
  if (isDir) {
    // The merge may put the changes inside a folder after its removal: it waits for them.
    EmitRemovalsNotAbove(rel);
    removed_folders_.push_back({rel, processes_.Who(pid_)});
  } else {
    Emit(kFileActionRemoved, isDir, rel);
  }
}

}  // namespace fw
