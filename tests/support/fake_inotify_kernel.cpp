/*
 * Stands in for the kernel side of an inotify watcher. An in-memory tree of inodes answers folder
 * opens, listings, stats and watch requests, and a script of steps changes that tree and queues
 * raw inotify_event records. The constructor builds the tree from semicolon-separated steps and
 * only stores the script's steps. ReadEvents runs script steps up to a marker and then hands out
 * whole queued events. Replay drives a TInotifyWatcher's ReadEvents and Expire until both the
 * script and the queue are empty. Malformed steps and paths fail the test through ADD_FAILURE
 * instead of throwing.
 */
#include "support/fake_inotify_kernel.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "watch/inotify_watcher.h"

namespace fw::test {
namespace {

// Keeps empty items: "a//b" gives "a", "", "b", and an empty text gives one empty item. Callers
// skip the empty ones.
std::vector<std::string> Split(std::string_view text, char by) {
  std::vector<std::string> out;
  std::string item;
  for (char c : text) {
    if (c == by) {
      out.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  out.push_back(item);
  return out;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return std::string(s);
}

// A kind is a list of names separated by commas: "CREATE,dir" gives IN_CREATE | IN_ISDIR. An
// unknown name fails the test and adds no bits.
std::uint32_t MaskOf(const std::string& kind) {
  static const std::map<std::string, std::uint32_t> kinds{
      {"CREATE", IN_CREATE},       {"DELETE", IN_DELETE},           {"MOVED_FROM", IN_MOVED_FROM},
      {"MOVED_TO", IN_MOVED_TO},   {"MODIFY", IN_MODIFY},           {"ATTRIB", IN_ATTRIB},
      {"MOVE_SELF", IN_MOVE_SELF}, {"DELETE_SELF", IN_DELETE_SELF}, {"IGNORED", IN_IGNORED},
      {"UNMOUNT", IN_UNMOUNT},
  };
  std::uint32_t mask = 0;
  for (const std::string& part : Split(kind, ',')) {
    if (part == "dir") {
      mask |= IN_ISDIR;
    } else if (auto it = kinds.find(part); it != kinds.end()) {
      mask |= it->second;
    } else {
      ADD_FAILURE() << "unknown event kind in script: " << part;
    }
  }
  return mask;
}

}  // namespace

TFakeInotifyKernel::TFakeInotifyKernel(std::string_view tree, std::string_view script) {
  auto root = std::make_unique<Inode>();
  // The root has id 1 and the label ".". Make numbers each later inode by its position in inodes_,
  // which never shrinks, so ids stay unique.
  root->id = 1;
  root->folder = true;
  root->label = ".";
  root_ = root.get();
  inodes_.push_back(std::move(root));
  // Tree steps run at once. Script steps are only stored, and run when ReadEvents reaches them.
  for (const std::string& step : Split(tree, ';')) {
    if (!Trim(step).empty()) Step(Trim(step));
  }
  for (const std::string& step : Split(script, ';')) {
    if (!Trim(step).empty()) script_.push_back(Trim(step));
  }
}

// Walks from the root by name and skips empty and "." parts, so "", "." and "/" all find the root.
// A part that is missing, or that lies under a file, yields null.
TFakeInotifyKernel::Inode* TFakeInotifyKernel::Find(std::string_view path) const {
  Inode* at = root_;
  for (const std::string& part : Split(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (!at->folder) return nullptr;
    auto it = at->children.find(part);
    if (it == at->children.end()) return nullptr;
    at = it->second;
  }
  return at;
}

TFakeInotifyKernel::Inode* TFakeInotifyKernel::FindLabel(std::string_view label) const {
  // Searches newest first, so a label used twice names the inode made last.
  for (auto it = inodes_.rbegin(); it != inodes_.rend(); ++it) {
    if ((*it)->label == label) return it->get();
  }
  ADD_FAILURE() << "no folder labelled " << label;
  return nullptr;
}

// "a/b=x" makes b under a with the label x, and without "=" the label is the whole path. It fails
// if the parent is missing, is a file, or already has a child of that name.
TFakeInotifyKernel::Inode* TFakeInotifyKernel::Make(std::string_view pathAndLabel, bool folder) {
  // "path" or "path=label"
  const auto eq = pathAndLabel.find('=');
  const std::string path(pathAndLabel.substr(0, eq));
  const std::string label(eq == std::string_view::npos ? path
                                                       : std::string(pathAndLabel.substr(eq + 1)));
  const auto slash = path.rfind('/');
  Inode* parent = slash == std::string::npos ? root_ : Find(path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (parent == nullptr || !parent->folder || parent->children.count(name)) {
    ADD_FAILURE() << "cannot make " << path;
    return nullptr;
  }
  auto inode = std::make_unique<Inode>();
  // The root sits at index 0 with id 1, so the first inode made here gets id 2.
  inode->id = inodes_.size() + 1;
  inode->folder = folder;
  inode->label = label;
  inode->parent = parent;
  parent->children[name] = inode.get();
  inodes_.push_back(std::move(inode));
  return inodes_.back().get();
}

// A step is a verb followed by up to two words. rm and mv only unlink an inode: it stays in
// inodes_ and keeps its watch descriptor, so later ev steps can still reach it by its label.
void TFakeInotifyKernel::Step(std::string_view step) {
  std::istringstream in{std::string(step)};
  std::string verb, a, b;
  in >> verb >> a >> b;
  auto detach = [&](const std::string& path) -> std::pair<Inode*, std::string> {
    Inode* inode = Find(path);
    if (inode == nullptr || inode == root_) {
      ADD_FAILURE() << "no " << path << " in: " << step;
      return {nullptr, {}};
    }
    const auto slash = path.rfind('/');
    return {inode, slash == std::string::npos ? path : path.substr(slash + 1)};
  };
  if (verb == "mkdir") {
    Make(a, true);
  } else if (verb == "touch") {
    Make(a, false);
  } else if (verb == "rm") {
    auto [inode, name] = detach(a);
    if (inode) inode->parent->children.erase(name);
  } else if (verb == "mv") {
    auto [inode, name] = detach(a);
    const auto slash = b.rfind('/');
    Inode* to = slash == std::string::npos ? root_ : Find(b.substr(0, slash));
    if (inode == nullptr || to == nullptr) return;
    inode->parent->children.erase(name);
    inode->parent = to;
    // An entry already at the target name is replaced, as a rename replaces it.
    to->children[slash == std::string::npos ? b : b.substr(slash + 1)] = inode;
  } else if (verb == "swap") {
    auto [x, xName] = detach(a);
    auto [y, yName] = detach(b);
    if (x == nullptr || y == nullptr) return;
    Inode* xParent = x->parent;
    Inode* yParent = y->parent;
    // Each inode takes the other's name and parent. Swapping two entries of the same folder leaves
    // both parents unchanged.
    xParent->children[xName] = y;
    yParent->children[yName] = x;
    x->parent = yParent;
    y->parent = xParent;
  } else if (verb == "bind") {
    // bind FOLDER PATH: FOLDER appears at PATH too, as a bind mount shows it.
    Inode* folder = Find(a);
    const auto slash = b.rfind('/');
    Inode* at = slash == std::string::npos ? root_ : Find(b.substr(0, slash));
    if (folder == nullptr || at == nullptr) {
      ADD_FAILURE() << "cannot bind in: " << step;
      return;
    }
    // The folder now has two names but keeps its first parent, so IdentifyParent still reports the
    // original parent.
    at->children[slash == std::string::npos ? b : b.substr(slash + 1)] = folder;
  } else if (verb == "ev") {
    // ev LABEL KIND [NAME] [#COOKIE]
    std::istringstream tokens{std::string(step)};
    std::string skip, label, kind, token, name;
    tokens >> skip >> label >> kind;
    std::uint32_t cookie = 0;
    while (tokens >> token) {
      // A token that starts with # is the cookie, as in #7. Any other token is the name, and the
      // last such token wins.
      if (token.front() == '#') {
        cookie = static_cast<std::uint32_t>(std::stoul(token.substr(1)));
      } else {
        name = token;
      }
    }
    const std::uint32_t mask = MaskOf(kind);
    Inode* on = FindLabel(label);
    // An event on an inode without a watch is dropped, as the kernel would not queue it.
    if (on == nullptr || on->wd < 0) return;  // no watch, no event
    Queue(on->wd, mask, cookie, name);
    // IN_IGNORED ends the watch and frees its slot toward max_watches_.
    if (mask & IN_IGNORED) {
      on->wd = -1;
      --watches_;
    }
  } else if (verb == "overflow") {
    // A full queue is reported with wd -1 and IN_Q_OVERFLOW.
    Queue(-1, IN_Q_OVERFLOW, 0, {});
  } else {
    ADD_FAILURE() << "unknown step: " << step;
  }
}

void TFakeInotifyKernel::Queue(int wd, std::uint32_t mask, std::uint32_t cookie,
                               std::string_view name) {
  // Names are padded with zeros to a multiple of 16, as the kernel does.
  const std::uint32_t len =
      name.empty() ? 0 : static_cast<std::uint32_t>((name.size() + 1 + 15) / 16 * 16);
  inotify_event ev{};
  ev.wd = wd;
  ev.mask = mask;
  ev.cookie = cookie;
  ev.len = len;
  const std::size_t at = queued_.size();
  // resize fills with zeros, which supply the terminator and the padding after the copied name.
  queued_.resize(at + sizeof ev + len, 0);
  std::memcpy(queued_.data() + at, &ev, sizeof ev);
  if (!name.empty()) std::memcpy(queued_.data() + at + sizeof ev, name.data(), name.size());
}

long TFakeInotifyKernel::ReadEvents(void* buffer, std::size_t size) {
  // Markers in the script: "|" ends a batch once something is queued and is passed over otherwise.
  // "~" makes one read return 0 when the queue is empty. "expire" stops here so that Replay can
  // handle it.
  while (next_step_ < script_.size()) {
    const std::string& step = script_[next_step_];
    if (step == "|") {
      ++next_step_;
      if (!queued_.empty()) break;
    } else if (step == "~") {
      if (!queued_.empty()) break;
      ++next_step_;
      return 0;
    } else if (step == "expire") {
      break;
    } else {
      ++next_step_;
      Step(step);
    }
  }
  // Whole events only, as many as fit.
  std::size_t take = 0;
  // Copies events until the next one would pass size. An event larger than the whole buffer leaves
  // take at 0, so the call returns 0 and the event stays queued.
  while (take < queued_.size()) {
    inotify_event ev;
    std::memcpy(&ev, queued_.data() + take, sizeof ev);
    const std::size_t next = take + sizeof ev + ev.len;
    if (next > size) break;
    take = next;
  }
  std::memcpy(buffer, queued_.data(), take);
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(take));
  return static_cast<long>(take);
}

void TFakeInotifyKernel::Replay(TInotifyWatcher& watcher) {
  // The limit of 1000 rounds turns a script that never drains into a test failure instead of a
  // hang.
  for (int round = 0; round < 1000; ++round) {
    watcher.ReadEvents();
    // expire is consumed here rather than in ReadEvents, so the watcher's Expire runs between two
    // reads.
    if (next_step_ < script_.size() && script_[next_step_] == "expire") {
      ++next_step_;
      watcher.Expire();
      continue;
    }
    if (next_step_ >= script_.size() && queued_.empty()) return;
  }
  ADD_FAILURE() << "the script did not end";
}

int TFakeInotifyKernel::AddWatch(int folder, std::uint32_t) {
  auto it = open_.find(folder);
  if (it == open_.end()) {
    errno = EBADF;
    return -1;
  }
  Inode* inode = it->second;
  // A second watch on the same inode returns its existing descriptor and takes no new slot. The
  // mask is ignored.
  if (inode->wd >= 0) return inode->wd;
  // Once max_watches_ watches are held, a new watch fails with ENOSPC.
  if (watches_ >= max_watches_) {
    errno = ENOSPC;
    return -1;
  }
  ++watches_;
  inode->wd = next_wd_++;
  return inode->wd;
}

void TFakeInotifyKernel::RemoveWatch(int wd) {
  for (auto& inode : inodes_) {
    if (inode->wd == wd) {
      inode->wd = -1;
      --watches_;
      // Queues IN_IGNORED for the watcher to read. A wd that no inode holds is ignored without an
      // error.
      Queue(wd, IN_IGNORED, 0, {});
      return;
    }
  }
}

// With kNoFolder, the path must begin with kRoot, which stands for the fake root. Otherwise the
// path is relative to an open folder. A walked part whose name is in fail_open_ makes the open
// fail with the stored errno, but only after that part was found to exist.
int TFakeInotifyKernel::OpenFolder(int at, std::string_view path, bool) {
  Inode* from = root_;
  if (at == kNoFolder) {
    const std::string_view root(kRoot);
    if (path.substr(0, root.size()) != root) {
      errno = ENOENT;
      return -1;
    }
    path.remove_prefix(root.size());
  } else {
    auto it = open_.find(at);
    if (it == open_.end()) {
      errno = EBADF;
      return -1;
    }
    from = it->second;
  }
  Inode* inode = from;
  for (const std::string& part : Split(path, '/')) {
    if (part.empty()) continue;
    if (!inode->folder) {
      errno = ENOTDIR;
      return -1;
    }
    auto child = inode->children.find(part);
    if (child == inode->children.end()) {
      errno = ENOENT;
      return -1;
    }
    if (auto fail = fail_open_.find(part); fail != fail_open_.end()) {
      errno = fail->second;
      return -1;
    }
    inode = child->second;
  }
  // Opening a file fails with ENOTDIR, so a path that ends at a file is not opened as a folder.
  if (!inode->folder) {
    errno = ENOTDIR;
    return -1;
  }
  // Each open gets a new descriptor, even for an inode that is already open.
  open_[next_fd_] = inode;
  return next_fd_++;
}

void TFakeInotifyKernel::CloseFolder(int folder) {
  EXPECT_EQ(open_.erase(folder), 1u) << "closed twice or never opened: " << folder;
}

bool TFakeInotifyKernel::Identify(int folder, TFileIdentity& identity) {
  auto it = open_.find(folder);
  if (it == open_.end()) return false;
  // The first field is always 1, so identities differ only by inode id.
  identity = {1, it->second->id};
  return true;
}

bool TFakeInotifyKernel::IdentifyParent(int folder, TFileIdentity& identity) {
  auto it = open_.find(folder);
  if (it == open_.end()) return false;
  // The root has no parent and reports id 0.
  identity = {1, it->second->parent ? it->second->parent->id : 0};
  return true;
}

bool TFakeInotifyKernel::ListFolder(int folder,
                                    const std::function<void(const TFolderEntry&)>& each) {
  auto it = open_.find(folder);
  if (it == open_.end()) return false;
  for (const auto& [name, child] : it->second->children) {
    each({name, child->folder ? TEntryKind::Folder : TEntryKind::File, child->id});
  }
  return true;
}

bool TFakeInotifyKernel::StatAt(int folder, std::string_view name, TEntryStat& stat) {
  auto it = open_.find(folder);
  if (it == open_.end()) return false;
  auto child = it->second->children.find(std::string(name));
  if (child == it->second->children.end()) {
    errno = ENOENT;
    return false;
  }
  stat.Kind = child->second->folder ? TEntryKind::Folder : TEntryKind::File;
  stat.Identity = {1, child->second->id};
  return true;
}

// True only while the inode at path holds a watch. A path under an unlinked folder finds nothing.
bool TFakeInotifyKernel::IsWatched(std::string_view path) const {
  const Inode* inode = Find(path);
  return inode != nullptr && inode->wd >= 0;
}

}  // namespace fw::test
