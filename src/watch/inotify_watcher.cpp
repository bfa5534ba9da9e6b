#include "watch/inotify_watcher.h"

#include <sys/inotify.h>

#include <cerrno>
#include <utility>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/notify_record.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// A scan keeps the folders it is inside open, down to this depth; deeper ones are opened again
// by their path when their subfolders are watched.
constexpr std::size_t kHeldFolders = 64;

// 1234567 -> "1,234,567": the figures in error texts are read by people.
std::u16string Grouped(long long value) {
  std::u16string digits = IntToU16(value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(u',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

TInotifyWatcher::TInotifyWatcher(std::string rootPath, bool subtree, std::uint32_t filter,
                                 void* buffer, std::size_t capacity, Sink& sink,
                                 std::unique_ptr<TInotifyKernel> kernel)
    : subtree_(subtree),
      filter_(filter),
      kernel_(kernel ? std::move(kernel) : NewInotifyKernel()),
      sink_(sink),
      buffer_(static_cast<unsigned char*>(buffer)),
      capacity_(capacity),
      writer_(buffer, capacity),
      read_buffer_(new unsigned char[kReadBufferSize]) {
  while (rootPath.size() > 1 && rootPath.back() == '/')
    rootPath.pop_back();
  root_prefix_ = rootPath == "/" ? rootPath : rootPath + "/";

  // Folder-name events keep the tree watched whatever the filter; the filter decides what is
  // reported. Reads (IN_ACCESS) are never changes.
  dir_mask_ = kNameEvents | IN_ONLYDIR | IN_EXCL_UNLINK;
  if (filter & (kNotifyChangeSize | kNotifyChangeLastWrite)) dir_mask_ |= IN_MODIFY;
  if (filter & (kNotifyChangeAttributes | kNotifyChangeSecurity | kNotifyChangeLastWrite |
                kNotifyChangeCreation | kNotifyChangeLastAccess)) {
    dir_mask_ |= IN_ATTRIB;
  }

  // The root may be reached through a symbolic link; folders below it are not followed.
  const int fd = kernel_->OpenFolder(TInotifyKernel::kNoFolder, rootPath, true);
  const int wd = fd < 0 ? -1 : kernel_->AddWatch(fd, dir_mask_ | IN_DELETE_SELF | IN_MOVE_SELF);
  const int code = errno;
  if (fd >= 0) kernel_->CloseFolder(fd);
  if (wd < 0) throw EOSError(code, SystemErrorText(code));
  auto node = std::make_unique<Node>();
  node->wd = wd;
  root_ = node.get();
  nodes_.emplace(wd, std::move(node));
}

TInotifyWatcher::~TInotifyWatcher() = default;

std::string TInotifyWatcher::AbsolutePath(const Node& node) const {
  return node.relBytes.empty() ? root_prefix_ : root_prefix_ + node.relBytes;
}

std::string TInotifyWatcher::ChildPath(const Node& parent, const std::string& name) const {
  return (parent.relBytes.empty() ? root_prefix_ : root_prefix_ + parent.relBytes + "/") + name;
}

bool TInotifyWatcher::ReportsName(bool isDir) const {
  return (filter_ & (isDir ? kNotifyChangeDirName : kNotifyChangeFileName)) != 0;
}

void TInotifyWatcher::EmitEntry(std::int32_t action, std::u16string_view name) {
  if (writer_.Append(action, name)) return;
  Flush();
  if (writer_.Append(action, name)) return;
  // One name larger than the whole buffer still reaches the owner, in a buffer of its own.
  std::vector<unsigned char> big(NotifyEntrySize(name.size()));
  TNotifyEntryWriter single(big.data(), big.size());
  single.Append(action, name);
  sink_.DeliverEntries(big.data(), single.Size());
}

void TInotifyWatcher::Emit(std::int32_t action, const Node& dir, const std::string& name) {
  scratch_.assign(dir.relText);
  if (!scratch_.empty()) scratch_.push_back(u'/');
  AppendUtf8AsUtf16(name, scratch_);
  EmitEntry(action, scratch_);
}

void TInotifyWatcher::Flush() {
  if (writer_.Empty()) return;
  sink_.DeliverEntries(buffer_, writer_.Size());
  writer_.Clear();
}

void TInotifyWatcher::ForgetScans() {
  for (Node* node : scanned_nodes_)
    node->scanned.reset();
  scanned_nodes_.clear();
}

void TInotifyWatcher::RecomputePaths(Node* top) {
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    const Node* parent = node->parent;
    node->relBytes = parent->relBytes.empty() ? node->name : parent->relBytes + "/" + node->name;
    node->relText.clear();
    AppendUtf8AsUtf16(node->relBytes, node->relText);
    for (auto& [name, child] : node->children)
      stack.push_back(child);
  }
}

void TInotifyWatcher::NoteFailure(int code, const std::string& path) {
  // It went away or was replaced before we got to it: not a failure to watch.
  if (code == ENOENT || code == ENOTDIR || code == ELOOP) return;
  if (code == EPERM) code = EACCES;
  WatchFailures& f = failures_[code];
  if (f.count++ == 0) f.first = path;
}

int TInotifyWatcher::OpenNode(const Node& node) {
  std::string path = AbsolutePath(node);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  const int fd = kernel_->OpenFolder(TInotifyKernel::kNoFolder, path, &node == root_);
  if (fd < 0) NoteFailure(errno, path);
  return fd;
}

int TInotifyWatcher::OpenChild(int parentFd, const Node& parent, const std::string& name) {
  const int fd = parentFd >= 0
                     ? kernel_->OpenFolder(parentFd, name)
                     : kernel_->OpenFolder(TInotifyKernel::kNoFolder, ChildPath(parent, name));
  if (fd < 0) NoteFailure(errno, ChildPath(parent, name));
  return fd;
}

TInotifyWatcher::Node* TInotifyWatcher::AddWatch(Node* parent, const std::string& name, int fd) {
  const int wd = kernel_->AddWatch(fd, dir_mask_);
  if (wd < 0) {
    NoteFailure(errno, ChildPath(*parent, name));
    return nullptr;
  }
  if (auto it = nodes_.find(wd); it != nodes_.end()) {
    Node* known = it->second.get();
    // Already watched under this name: nothing new. Under another name (the kernel keeps the
    // watch of a folder that moved while we had not seen the move yet): take the new place.
    if (known->parent != parent || known->name != name) Relink(known, parent, name);
    return nullptr;
  }
  auto node = std::make_unique<Node>();
  node->wd = wd;
  node->parent = parent;
  node->name = name;
  node->relBytes = parent->relBytes.empty() ? name : parent->relBytes + "/" + name;
  AppendUtf8AsUtf16(node->relBytes, node->relText);
  Node* raw = node.get();
  parent->children[name] = raw;
  nodes_.emplace(wd, std::move(node));
  return raw;
}

// Lists each folder from `start` down, adding a watch for every subfolder before listing it:
// whatever is created after a folder's watch exists is reported by the kernel, and whatever
// existed before is found by the listing. Subfolders are opened through their parent's open
// descriptor, so a folder renamed during the scan is still the one that is watched and listed.
void TInotifyWatcher::ScanFrom(Node* start, int startFd, bool report) {
  struct Frame {
    Node* node;
    int fd;
    std::vector<std::string> folders;
    std::size_t next = 0;
  };
  std::vector<Frame> frames;
  auto list = [&](Node* node, int fd) {
    Frame frame{node, fd, {}, 0};
    if (report && !node->scanned) {
      node->scanned = std::make_unique<std::unordered_set<std::string>>();
      scanned_nodes_.insert(node);
    }
    const bool listed = kernel_->ListFolder(fd, [&](const TFolderEntry& entry) {
      bool isDir = entry.Kind == TEntryKind::Folder;
      if (entry.Kind == TEntryKind::Unknown) {
        TEntryStat st;
        isDir = kernel_->StatAt(fd, entry.Name, st) && st.Kind == TEntryKind::Folder;
      }
      if (report) {
        const std::string name(entry.Name);
        node->scanned->insert(name);
        if (ReportsName(isDir)) Emit(kFileActionAdded, *node, name);
      }
      if (isDir && subtree_) frame.folders.emplace_back(entry.Name);
    });
    if (!listed) NoteFailure(errno, AbsolutePath(*node));
    if (frames.size() >= kHeldFolders) {
      kernel_->CloseFolder(frame.fd);
      frame.fd = -1;
    }
    frames.push_back(std::move(frame));
  };

  list(start, startFd);
  std::size_t steps = 0;
  while (!frames.empty()) {
    if ((++steps & 63) == 0 && sink_.AbortRequested()) break;
    Frame& top = frames.back();
    if (top.next == top.folders.size()) {
      if (top.fd >= 0) kernel_->CloseFolder(top.fd);
      frames.pop_back();
      continue;
    }
    Node* parent = top.node;
    const std::string name = top.folders[top.next++];
    const int fd = OpenChild(top.fd, *parent, name);
    if (fd < 0) continue;
    if (Node* child = AddWatch(parent, name, fd)) {
      list(child, fd);
    } else {
      kernel_->CloseFolder(fd);
    }
  }
  for (Frame& frame : frames) {  // left by an abort
    if (frame.fd >= 0) kernel_->CloseFolder(frame.fd);
  }
}

void TInotifyWatcher::WatchTree() {
  if (subtree_) {
    const int fd = OpenNode(*root_);
    if (fd >= 0) ScanFrom(root_, fd, false);
  }
  ReportWatchFailures();
}

void TInotifyWatcher::WatchNewFolder(Node& parent, const std::string& name, bool report) {
  if (!subtree_) return;
  if (auto it = parent.children.find(name); it != parent.children.end()) return;
  const int fd = OpenChild(-1, parent, name);
  if (fd < 0) return;
  if (Node* child = AddWatch(&parent, name, fd)) {
    ScanFrom(child, fd, report);
  } else {
    kernel_->CloseFolder(fd);
  }
}

// One error per cause: how many folders are not watched, and why.
void TInotifyWatcher::ReportWatchFailures() {
  if (failures_.empty()) return;
  Flush();
  for (const auto& [code, f] : failures_) {
    const std::u16string count = Grouped(static_cast<long long>(f.count));
    const bool one = f.count == 1;
    std::u16string text;
    if (code == ENOSPC) {
      const long max = kernel_->MaxUserWatches();
      text = u"inotify watch limit reached (fs.inotify.max_user_watches = " +
             (max >= 0 ? Grouped(max) : std::u16string(u"?")) + u"); " + count +
             (one ? u" folder is" : u" folders are") + u" not watched";
    } else {
      text = count + (one ? u" folder cannot" : u" folders cannot") +
             (code == EACCES ? std::u16string(u" be read and ") + (one ? u"is" : u"are") +
                                   u" not watched (permission denied): "
                             : u" be watched (" + SystemErrorText(code) + u"): ") +
             Utf8ToUtf16(f.first);
      if (!one) text += u" and others";
    }
    sink_.ReportError(text, code);
  }
  failures_.clear();
}

void TInotifyWatcher::Unlink(Node* node) {
  if (node->parent == nullptr) return;
  auto it = node->parent->children.find(node->name);
  if (it != node->parent->children.end() && it->second == node) node->parent->children.erase(it);
}

void TInotifyWatcher::Relink(Node* node, Node* newParent, const std::string& newName) {
  Unlink(node);
  node->parent = newParent;
  node->name = newName;
  newParent->children[newName] = node;
  RecomputePaths(node);
}

// Stops watching a folder that left the tree, and everything below it: the kernel keeps
// watches on folders that still exist elsewhere.
void TInotifyWatcher::RemoveSubtree(Node* top) {
  Unlink(top);
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    for (auto& [name, child] : node->children)
      stack.push_back(child);
    kernel_->RemoveWatch(node->wd);
    scanned_nodes_.erase(node);
    nodes_.erase(node->wd);
  }
}

void TInotifyWatcher::MovedOut(Node& parent, const std::string& name, bool isDir) {
  if (ReportsName(isDir)) Emit(kFileActionRemoved, parent, name);
  if (!isDir) return;
  if (auto it = parent.children.find(name); it != parent.children.end()) RemoveSubtree(it->second);
}

void TInotifyWatcher::MovedWithin(Node& from, const std::string& oldName, Node& to,
                                  const std::string& newName, bool isDir) {
  if (ReportsName(isDir)) {
    if (&from == &to) {
      Emit(kFileActionRenamedOldName, from, oldName);
      Emit(kFileActionRenamedNewName, to, newName);
    } else {
      Emit(kFileActionRemoved, from, oldName);
      Emit(kFileActionAdded, to, newName);
    }
  }
  if (!isDir || !subtree_) return;
  if (auto it = from.children.find(oldName); it != from.children.end()) {
    Relink(it->second, &to, newName);
  } else {
    WatchNewFolder(to, newName, false);
  }
}

void TInotifyWatcher::ResolvePending() {
  if (!pending_.active) return;
  pending_.active = false;
  auto it = nodes_.find(pending_.wd);
  if (it != nodes_.end()) MovedOut(*it->second, pending_.name, pending_.isDir);
}

void TInotifyWatcher::Expire() {
  ResolvePending();
  Flush();
}

void TInotifyWatcher::HandleRootGone(const char16_t* what) {
  if (root_gone_) return;
  root_gone_ = true;
  Flush();
  std::u16string path = Utf8ToUtf16(root_prefix_);
  if (path.size() > 1) path.pop_back();
  sink_.ReportError(u"The watched folder \"" + path + u"\" " + what + u"; watching has ended",
                    ENOENT);
}

void TInotifyWatcher::HandleOverflow() {
  ResolvePending();
  Flush();
  sink_.ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
  // Folders created while events were lost have no watch yet.
  Resync();
}

void TInotifyWatcher::Resync() {
  if (!subtree_) return;
  std::vector<Node*> stack{root_};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (sink_.AbortRequested()) return;
    const int fd = OpenNode(*node);
    if (fd < 0) continue;
    std::vector<std::string> subfolders;
    kernel_->ListFolder(fd, [&](const TFolderEntry& entry) {
      if (entry.Kind == TEntryKind::Folder || entry.Kind == TEntryKind::Unknown)
        subfolders.emplace_back(entry.Name);
    });
    for (const std::string& name : subfolders) {
      auto it = node->children.find(name);
      if (it != node->children.end()) {
        stack.push_back(it->second);
        continue;
      }
      const int childFd = OpenChild(fd, *node, name);
      if (childFd < 0) continue;
      if (Node* child = AddWatch(node, name, childFd)) {
        ScanFrom(child, childFd, false);
      } else {
        kernel_->CloseFolder(childFd);
      }
    }
    kernel_->CloseFolder(fd);
  }
  ReportWatchFailures();
}

bool TInotifyWatcher::PairWithPendingMove(const inotify_event& ev, const std::string& name,
                                          bool isDir) {
  if (!pending_.active) return false;
  if (!(ev.mask & IN_MOVED_TO) || ev.cookie != pending_.cookie) {
    // Anything else between the halves: the move was out of the tree.
    ResolvePending();
    return false;
  }
  PendingMove from = pending_;
  pending_.active = false;
  auto fromIt = nodes_.find(from.wd);
  auto toIt = nodes_.find(ev.wd);
  if (fromIt != nodes_.end() && toIt != nodes_.end()) {
    if (toIt->second->scanned) toIt->second->scanned->erase(name);
    MovedWithin(*fromIt->second, from.name, *toIt->second, name, isDir);
    return true;
  }
  if (fromIt != nodes_.end()) MovedOut(*fromIt->second, from.name, from.isDir);
  return false;
}

void TInotifyWatcher::WatchEnded(Node& node) {
  if (&node == root_) return HandleRootGone(u"no longer exists");
  Unlink(&node);
  for (auto& [childName, child] : node.children)
    child->parent = nullptr;
  scanned_nodes_.erase(&node);
  nodes_.erase(node.wd);
}

void TInotifyWatcher::Created(Node& dir, const std::string& name, bool isDir,
                              bool alreadyReported) {
  if (!alreadyReported && ReportsName(isDir)) Emit(kFileActionAdded, dir, name);
  if (isDir) WatchNewFolder(dir, name, true);
}

void TInotifyWatcher::MovedIn(Node& dir, const std::string& name, bool isDir,
                              bool alreadyReported) {
  // Moved in from outside: like Windows, its contents are not reported, only watched.
  if (!alreadyReported && ReportsName(isDir)) Emit(kFileActionAdded, dir, name);
  if (isDir) WatchNewFolder(dir, name, false);
}

void TInotifyWatcher::Deleted(Node& dir, const std::string& name, bool isDir) {
  if (ReportsName(isDir)) Emit(kFileActionRemoved, dir, name);
  if (!isDir) return;
  // The folder's own watch ends with IN_IGNORED; its place in the tree is free now.
  if (auto child = dir.children.find(name); child != dir.children.end()) {
    child->second->parent = nullptr;
    dir.children.erase(child);
  }
}

void TInotifyWatcher::HandleEvent(const inotify_event& ev) {
  // wd is -1 on overflow, so test the mask first.
  if (ev.mask & IN_Q_OVERFLOW) return HandleOverflow();
  if (root_gone_) return;

  const bool isDir = (ev.mask & IN_ISDIR) != 0;
  const std::string name = ev.len > 0 ? std::string(ev.name) : std::string();
  if (PairWithPendingMove(ev, name, isDir)) return;

  auto it = nodes_.find(ev.wd);
  if (it == nodes_.end()) return;  // a watch we already dropped
  Node& node = *it->second;
  if (ev.mask & IN_IGNORED) return WatchEnded(node);
  if (&node == root_ && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
    return HandleRootGone((ev.mask & IN_MOVE_SELF) ? u"was moved or renamed" : u"was deleted");
  }
  if (name.empty()) return;  // an event of a subfolder itself: its parent reports it by name

  bool alreadyReported = false;
  if (node.scanned) {
    alreadyReported = node.scanned->erase(name) > 0 && (ev.mask & (IN_CREATE | IN_MOVED_TO));
  }
  if (ev.mask & IN_CREATE) {
    Created(node, name, isDir, alreadyReported);
  } else if (ev.mask & IN_MOVED_FROM) {
    pending_ = {true, ev.wd, ev.cookie, isDir, name};
  } else if (ev.mask & IN_MOVED_TO) {
    MovedIn(node, name, isDir, alreadyReported);
  } else if (ev.mask & IN_DELETE) {
    Deleted(node, name, isDir);
  } else {
    // IN_MODIFY or IN_ATTRIB: the only other events a folder's watch asks for.
    Emit(kFileActionModified, node, name);
  }
}

bool TInotifyWatcher::ReadEvents() {
  for (;;) {
    const long n = kernel_->ReadEvents(read_buffer_.get(), kReadBufferSize);
    if (n < 0) {
      const int code = errno;
      Flush();
      errno = code;
      return false;
    }
    if (n == 0) break;
    std::size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(n)) {
      const auto* ev = reinterpret_cast<const inotify_event*>(read_buffer_.get() + offset);
      HandleEvent(*ev);
      offset += sizeof(inotify_event) + ev->len;
    }
    // Changes that keep coming would keep this loop going: the abort wins.
    if (root_gone_ || sink_.AbortRequested()) break;
  }
  // Everything the kernel queued before this moment has been read, so the names that scans
  // reported can no longer come back from the kernel as older events.
  ForgetScans();
  ReportWatchFailures();
  Flush();
  return true;
}

}  // namespace fw
