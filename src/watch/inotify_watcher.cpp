// TInotifyWatcher: reading the events and turning them into changes. The folders it watches
// and lists: inotify_watcher_folders.cpp.
#include "watch/inotify_watcher.h"

#include <sys/inotify.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/notify_record.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

constexpr std::size_t kReadBufferSize = std::size_t{64} * 1024;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint64_t kAllRounds = std::numeric_limits<std::uint64_t>::max();

// The root path with one trailing "/".
std::string RootPrefix(std::string rootPath) {
  while (rootPath.size() > 1 && rootPath.back() == '/')
    rootPath.pop_back();
  return rootPath == "/" ? rootPath : rootPath + "/";
}

}  // namespace

TInotifyWatcher::TInotifyWatcher(std::string rootPath, bool subtree, std::uint32_t filter,
                                 std::size_t capacity, Sink& sink,
                                 std::unique_ptr<TInotifyKernel> kernel)
    : picture_(RootPrefix(rootPath)),
      subtree_(subtree),
      filter_(filter),
      kernel_(kernel ? std::move(kernel) : NewInotifyKernel()),
      sink_(sink),
      output_(sink, capacity,
              [this](int wd, std::string_view bytes, std::u16string& path) {
                return ResolveInside(wd, bytes, path);
              }),
      read_buffer_(new unsigned char[kReadBufferSize]) {
  while (rootPath.size() > 1 && rootPath.back() == '/')
    rootPath.pop_back();

  // Folder-name events keep the tree watched whatever the filter; the filter decides what is
  // reported. Reads (IN_ACCESS) are never changes.
  dir_mask_ = kNameEvents | IN_ONLYDIR | IN_EXCL_UNLINK;
  if (filter & (kNotifyChangeSize | kNotifyChangeLastWrite)) dir_mask_ |= IN_MODIFY;
  if (filter & (kNotifyChangeAttributes | kNotifyChangeSecurity | kNotifyChangeLastWrite |
                kNotifyChangeCreation | kNotifyChangeLastAccess)) {
    dir_mask_ |= IN_ATTRIB;
  }

  // The root may be reached through a symbolic link; folders below it are not followed.
  TFileIdentity identity;
  const int fd = kernel_->OpenFolder(TInotifyKernel::kNoFolder, rootPath, true);
  const int wd = fd < 0 ? -1 : kernel_->AddWatch(fd, dir_mask_ | IN_DELETE_SELF | IN_MOVE_SELF);
  const int code = errno;
  if (wd >= 0) kernel_->Identify(fd, identity);
  if (fd >= 0) kernel_->CloseFolder(fd);
  if (wd < 0) throw EOSError(code, SystemErrorText(code));
  picture_.SetRoot(wd, identity);
  // Mounts change what folders below the root show; a kernel without a descriptor to wait on
  // (a scripted one) has no mount table either.
  if (subtree_ && kernel_->EventFd() >= 0)
    mounts_ = TMountWatch::Open(rootPath, kernel_->EventFd());
}

TInotifyWatcher::~TInotifyWatcher() = default;

// ---- Output -------------------------------------------------------------------------------

bool TInotifyWatcher::ReportsName(bool isDir) const {
  return (filter_ & (isDir ? kNotifyChangeDirName : kNotifyChangeFileName)) != 0;
}

// True when a first half of a move names `dir` or a folder above it.
bool TInotifyWatcher::InsideFolderBeingMoved(const Node& dir) const {
  for (const Node* node = &dir; node != nullptr && node->parent != nullptr; node = node->parent) {
    if (moves_.MovesFolder(node->parent->wd, node->name)) return true;
  }
  return false;
}

std::u16string TInotifyWatcher::PathText(const Node& dir, const std::string& name) const {
  std::u16string text;
  AppendUtf8AsUtf16(dir.relBytes, text);
  if (!text.empty()) text.push_back(u'/');
  AppendUtf8AsUtf16(name, text);
  return text;
}

void TInotifyWatcher::Emit(std::int32_t action, bool isDir, const Node& dir,
                           const std::string& name, std::uint8_t flags) {
  if (!moves_.Empty() && InsideFolderBeingMoved(dir)) {
    output_.EmitInside(action, isDir, dir.wd, name, flags);
    return;
  }
  scratch_.clear();
  AppendUtf8AsUtf16(dir.relBytes, scratch_);
  if (!scratch_.empty()) scratch_.push_back(u'/');
  AppendUtf8AsUtf16(name, scratch_);
  output_.Emit(action, isDir, scratch_, flags);
}

// A change held inside a folder that was being moved goes out under the folder's path now;
// dropped when the folder left the tree.
bool TInotifyWatcher::ResolveInside(int wd, std::string_view bytes, std::u16string& path) const {
  const Node* folder = picture_.Find(wd);
  if (folder == nullptr || folder->parent == nullptr) return false;
  AppendUtf8AsUtf16(folder->relBytes, path);
  path.push_back(u'/');
  AppendUtf8AsUtf16(bytes, path);
  return true;
}

// ---- Moves --------------------------------------------------------------------------------

// A first half whose second did not come: the item was moved out of the tree. What happened
// inside a folder moved out after it left is not reported.
void TInotifyWatcher::MovedOut(const TPendingMove& half) {
  Node* fromNode = picture_.Find(half.wd);
  if (fromNode == nullptr) {
    OldHalfReported(half.cookie);
    output_.Fill(half.cookie, {});
    return;
  }
  Node& from = *fromNode;
  const bool report = OldHalfReported(half.cookie) && ReportsName(half.isDir);
  // Usually nothing waits behind the half: its change goes out at once.
  const bool alone = output_.OnlyPlaceholderHeld(half.cookie);
  HeldEntry removed(kFileActionRemoved, half.isDir, {});
  if (!alone) removed.name = PathText(from, half.name);
  if (half.isDir) {
    ForgetNewFolders(half.wd, &half.name, false);
    Node* gone = picture_.TakeDisplaced(half.wd, half.name);
    if (gone == nullptr) {
      auto child = from.children.find(half.name);
      if (child != from.children.end()) gone = child->second;
    }
    if (gone != nullptr) RemoveSubtree(gone);
  }
  if (alone) {
    output_.Fill(half.cookie, {});
    if (report) Emit(kFileActionRemoved, half.isDir, from, half.name);
  } else if (report) {
    output_.Fill(half.cookie, {removed});
  } else {
    output_.Fill(half.cookie, {});
  }
}

// Which halves of a move inside the tree are reported: {old name gone, new name there}. In a
// folder just listed, either may be older than the listing.
std::pair<bool, bool> TInotifyWatcher::ReportsOfMove(const TPendingMove& half, Node& from, Node& to,
                                                     const std::string& newName) {
  std::pair<bool, bool> reports{true, true};
  auto moved = moved_names_.find(half.cookie);
  if (&from != &to) {
    reports.first = OldHalfReported(half.cookie);
    reports.second = Appeared(to, newName, half.isDir, !half.isDir);
  } else if (moved != moved_names_.end()) {
    const TListedName was = moved->second;
    moved_names_.erase(moved);
    reports.first = reports.second = RenamedInListing(from, was, newName, half.isDir);
  }
  if (!ReportsName(half.isDir)) return {false, false};
  return reports;
}

void TInotifyWatcher::MovedWithin(const TPendingMove& half, Node& to, const std::string& newName) {
  Node* fromNode = picture_.Find(half.wd);
  if (fromNode == nullptr) {
    // The folder it came from is no longer watched: as if moved in.
    OldHalfReported(half.cookie);
    output_.Fill(half.cookie, {});
    MovedIn(to, newName, half.isDir);
    return;
  }
  Node& from = *fromNode;
  const bool rename = &from == &to;
  const auto [reportOld, reportNew] = ReportsOfMove(half, from, to, newName);
  if (output_.OnlyPlaceholderHeld(half.cookie)) {
    // Usually nothing waits behind the half: its changes go out at once.
    output_.Fill(half.cookie, {});
    if (half.isDir && subtree_) MoveFolder(from, half.name, to, newName);
    if (rename && reportOld) {
      Emit(kFileActionRenamedOldName, half.isDir, from, half.name);
      Emit(kFileActionRenamedNewName, half.isDir, to, newName);
    } else {
      if (reportOld) Emit(kFileActionRemoved, half.isDir, from, half.name);
      if (reportNew) Emit(kFileActionAdded, half.isDir, to, newName);
    }
    MoveCarriedPlaceholders();
    return;
  }
  const std::u16string oldPath = PathText(from, half.name), newPath = PathText(to, newName);
  // The folder moves first, so that what waited inside it goes out under its new path.
  if (half.isDir && subtree_) MoveFolder(from, half.name, to, newName);
  if (rename && reportOld) {
    output_.Fill(half.cookie, {HeldEntry(kFileActionRenamedOldName, half.isDir, oldPath),
                               HeldEntry(kFileActionRenamedNewName, half.isDir, newPath)});
  } else {
    std::vector<HeldEntry> removed;
    if (reportOld) removed.emplace_back(kFileActionRemoved, half.isDir, oldPath);
    output_.Fill(half.cookie, std::move(removed));
    if (reportNew) output_.Emit(kFileActionAdded, half.isDir, newPath);
  }
  MoveCarriedPlaceholders();
}

// A folder moved inside the tree takes its watched subtree along. In an exchange the folder
// that was at the new name moves on at once (the second pair, crossed cookies); until then it
// waits as displaced, and the second pair's first half finds it there.
void TInotifyWatcher::MoveFolder(Node& from, const std::string& oldName, Node& to,
                                 const std::string& newName) {
  Node* moving = picture_.TakeDisplaced(from.wd, oldName);
  if (moving == nullptr) {
    auto it = from.children.find(oldName);
    if (it != from.children.end()) moving = it->second;
  }
  if (moving == nullptr) {
    CarryNewFolder(from, oldName, to, newName);
    return;
  }
  if (auto it = to.children.find(newName); it != to.children.end() && it->second != moving) {
    picture_.Displace(it->second, to.wd);
  }
  const int fromWd = from.wd;
  picture_.Relink(moving, &to, newName);
  // Renamed to a name the owner leaves out: watched no more.
  if (LeftOut(to, newName)) return RemoveSubtree(moving);
  picture_.AddUnverified(moving->wd, fromWd);
}

// First halves that no second half can pair with any more are decided (moved out): those of
// rounds before beforeRound, or all of them.
void TInotifyWatcher::ResolvePendingMoves(std::uint64_t beforeRound) {
  for (const TPendingMove& half : moves_.TakeBefore(beforeRound))
    MovedOut(half);
}

bool TInotifyWatcher::PairWithPendingMove(const inotify_event& ev, const std::string& name) {
  TPendingMove half;
  if (!moves_.Take(ev.cookie, half)) return false;
  Node* to = picture_.Find(ev.wd);
  if (to == nullptr) {
    MovedOut(half);  // into a folder we no longer watch
  } else {
    MovedWithin(half, *to, name);
  }
  return true;
}

// ---- Names of a new folder ---------------------------------------------------------------
//
// A new folder is watched first and listed then, so the kernel's events of its names that are
// read after the listing happened before it (what the listing shows already) or after it. They
// cannot be told apart one by one, but the output only has to stay true: replayed in order
// onto the tree, it gives the tree. So each name keeps what the output says of it (scanned):
// a name listed or reported is there, and does not appear again; a name neither listed nor
// reported is not there, and what goes or changes under it went before the listing. A name
// that appears waits: if it goes again, or is renamed onto a name listed, all of it happened
// before the listing (or came and went after it) and nothing of it is reported; otherwise its
// reports go out in their place once everything queued before the listing has been read.

bool TInotifyWatcher::Appeared(Node& dir, const std::string& name, bool isDir, bool mayWait) {
  if (!dir.scanned) return true;
  auto [it, fresh] = dir.scanned->try_emplace(name);
  TListedName& listed = it->second;
  if (!fresh) {
    if (listed.state != TListedState::Gone) return false;  // listed once, never again
    listed.state = TListedState::Shown;
    return true;
  }
  // Inside a folder whose move is being paired, paths are known only when they go out; a
  // folder moved here from inside the tree reports what happens in it at once: no wait.
  if (!mayWait || (!moves_.Empty() && InsideFolderBeingMoved(dir))) return true;
  listed = {TListedState::Waiting, output_.NewKey()};
  output_.Hold(listed.key);
  auto& reports = waiting_reports_[listed.key];
  if (ReportsName(isDir)) {
    reports.emplace_back(listed.key, HeldEntry(kFileActionAdded, isDir, PathText(dir, name)));
  }
  return false;
}

bool TInotifyWatcher::Disappeared(Node& dir, const std::string& name) {
  if (!dir.scanned) return true;
  auto it = dir.scanned->find(name);
  if (it == dir.scanned->end()) return false;  // gone before the listing
  TListedName& listed = it->second;
  if (listed.state == TListedState::Waiting) {
    DecideWaiting(listed, false);
    dir.scanned->erase(it);
    return false;
  }
  const bool shown = listed.state == TListedState::Shown;
  listed.state = TListedState::Gone;
  return shown;
}

bool TInotifyWatcher::Changed(Node& dir, const std::string& name, bool isDir, std::uint8_t flags) {
  if (!dir.scanned) return true;
  auto it = dir.scanned->find(name);
  if (it == dir.scanned->end()) return false;  // changed before the listing, and gone
  if (it->second.state != TListedState::Waiting) return it->second.state == TListedState::Shown;
  // It waits in its own place, behind what came before it.
  const std::uint64_t key = output_.NewKey();
  output_.Hold(key);
  waiting_reports_[it->second.key].emplace_back(
      key, HeldEntry(kFileActionModified, isDir, PathText(dir, name), flags));
  return false;
}

// A first half leaves its name at once, whenever the move is decided: what the output said of
// the name goes with the move (a name that waits takes its reports along).
void TInotifyWatcher::NoteMoveFrom(std::uint32_t cookie, Node& dir, const std::string& name) {
  if (!dir.scanned) return;
  auto it = dir.scanned->find(name);
  if (it == dir.scanned->end()) {
    moved_names_[cookie] = {TListedState::Gone, 0};  // gone before the listing
    return;
  }
  moved_names_[cookie] = it->second;
  if (it->second.state == TListedState::Waiting) {
    dir.scanned->erase(it);
  } else {
    it->second.state = TListedState::Gone;
  }
}

// The old half of a move is reported gone when its name was there in the output; one that
// waited to appear is not reported at all.
bool TInotifyWatcher::OldHalfReported(std::uint32_t cookie) {
  auto it = moved_names_.find(cookie);
  if (it == moved_names_.end()) return true;
  TListedName was = it->second;
  moved_names_.erase(it);
  DecideWaiting(was, false);
  return was.state == TListedState::Shown;
}

// A rename inside a listed folder: reported when its old name was there in the output, or
// waited to appear and the new name is not listed; otherwise it happened before the listing,
// which shows the new name already.
bool TInotifyWatcher::RenamedInListing(Node& dir, TListedName was, const std::string& newName,
                                       bool isDir) {
  TListedName* to = nullptr;
  if (dir.scanned) {
    if (auto it = dir.scanned->find(newName); it != dir.scanned->end()) to = &it->second;
  }
  const bool newShown = to != nullptr && to->state == TListedState::Shown;
  const bool report =
      was.state == TListedState::Shown || (was.state == TListedState::Waiting && !newShown);
  DecideWaiting(was, report);
  if (report) {
    if (to != nullptr) DecideWaiting(*to, false);
    if (dir.scanned) (*dir.scanned)[newName] = {TListedState::Shown, 0};
    return true;
  }
  // The new name is there now: reported unless the output shows it already.
  if (to == nullptr && dir.scanned) return false;  // gone again before the listing
  if (to != nullptr && to->state != TListedState::Gone) return false;
  if (to != nullptr) to->state = TListedState::Shown;
  if (ReportsName(isDir)) Emit(kFileActionAdded, isDir, dir, newName);
  return false;
}

// A name that waits is decided: its reports go out in its place, or nothing does.
void TInotifyWatcher::DecideWaiting(TListedName& listed, bool report) {
  if (listed.state != TListedState::Waiting) return;
  const std::uint64_t first = listed.key;
  listed = {report ? TListedState::Shown : TListedState::Gone, 0};
  std::vector<std::pair<std::uint64_t, HeldEntry>> reports;
  if (auto it = waiting_reports_.find(first); it != waiting_reports_.end()) {
    reports = std::move(it->second);
    waiting_reports_.erase(it);
  }
  if (reports.empty() || reports.front().first != first) output_.Fill(first, {});
  for (auto& [key, change] : reports) {
    std::vector<HeldEntry> out;
    if (report) out.push_back(std::move(change));
    output_.Fill(key, std::move(out));
  }
}

// Everything queued before the folder's listing has been read (or the folder left the tree):
// names that wait are reported.
void TInotifyWatcher::EndScan(Node& node) {
  if (node.scanned) {
    for (auto& [name, listed] : *node.scanned)
      DecideWaiting(listed, true);
    node.scanned.reset();
  }
  scanned_nodes_.erase(&node);
}

// ---- Events -------------------------------------------------------------------------------

void TInotifyWatcher::HandleRootGone(const char16_t* what) {
  if (root_gone_) return;
  root_gone_ = true;
  ResolvePendingMoves(kAllRounds);
  ForgetScans();
  for (const NewFolder& f : std::exchange(new_folders_, {})) {
    if (f.key != 0) output_.Fill(f.key, {});
  }
  Flush();
  std::u16string path = Utf8ToUtf16(picture_.RootPrefix());
  if (path.size() > 1) path.pop_back();
  sink_.ReportError(u"The watched folder \"" + path + u"\" " + what + u"; watching has ended",
                    ENOENT);
}

void TInotifyWatcher::HandleOverflow() {
  // The second halves may be among the events lost.
  ResolvePendingMoves(kAllRounds);
  Flush();
  sink_.ReportError(SystemErrorText(kErrorNotifyEnumDir), kErrorNotifyEnumDir);
  // Once the events still queued are read, the tree is listed again.
  resync_needed_ = true;
}

void TInotifyWatcher::WatchEnded(Node& node) {
  if (&node == picture_.Root()) return HandleRootGone(u"no longer exists");
  picture_.Unlink(&node);
  for (auto& [childName, child] : node.children)
    child->parent = nullptr;
  ForgetNewFolders(node.wd, nullptr, true);
  EndScan(node);
  picture_.Forget(node);
}

void TInotifyWatcher::Created(Node& dir, const std::string& name, bool isDir) {
  if (Appeared(dir, name, isDir) && ReportsName(isDir)) Emit(kFileActionAdded, isDir, dir, name);
  if (isDir) WatchNewFolder(dir, name, true);
}

void TInotifyWatcher::MovedIn(Node& dir, const std::string& name, bool isDir) {
  // Moved in from outside: like Windows, its contents are not reported, only watched.
  if (Appeared(dir, name, isDir) && ReportsName(isDir)) Emit(kFileActionAdded, isDir, dir, name);
  if (isDir) WatchNewFolder(dir, name, false);
}

void TInotifyWatcher::Deleted(Node& dir, const std::string& name, bool isDir) {
  const bool report = Disappeared(dir, name);
  if (report && ReportsName(isDir)) Emit(kFileActionRemoved, isDir, dir, name);
  if (!isDir) return;
  // A new folder deleted before it could be listed: what it held is not known (unless it came
  // and went before its parent's listing, and so was never in the tree reported).
  ForgetNewFolders(dir.wd, &name, report);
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
  if ((ev.mask & IN_MOVED_TO) && PairWithPendingMove(ev, name)) return;

  Node* watched = picture_.Find(ev.wd);
  if (watched == nullptr) return;  // a watch we already dropped
  Node& node = *watched;
  if (ev.mask & IN_IGNORED) return WatchEnded(node);
  if (&node == picture_.Root() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
    return HandleRootGone((ev.mask & IN_MOVE_SELF) ? u"was moved or renamed"
                          : (ev.mask & IN_UNMOUNT) ? u"was unmounted"
                                                   : u"was deleted");
  }
  // A file system unmounted from a folder of the tree: its watches end (IN_IGNORED follows)
  // with nothing deleted. The mount table says what the folder shows now (FollowMounts).
  if (ev.mask & IN_UNMOUNT) return ForgetNewFolders(node.wd, nullptr, false);
  if (name.empty()) return;  // an event of a subfolder itself: its parent reports it by name

  if (ev.mask & IN_CREATE) {
    Created(node, name, isDir);
  } else if (ev.mask & IN_MOVED_FROM) {
    NoteMoveFrom(ev.cookie, node, name);
    // Decided by what follows; the changes after it wait for it.
    moves_.Add(ev.wd, ev.cookie, isDir, name);
    output_.Hold(ev.cookie);  // cookies fit in 32 bits
  } else if (ev.mask & IN_MOVED_TO) {
    MovedIn(node, name, isDir);
  } else if (ev.mask & IN_DELETE) {
    Deleted(node, name, isDir);
  } else {
    Modified(node, name, isDir, ev.mask);
  }
}

// IN_MODIFY or IN_ATTRIB: the only other events a folder's watch asks for. IN_ATTRIB comes for
// every attribute set, also to what it was and for the extended attributes of programs: the
// snapshot's follow compares the entry and drops what changed nothing.
void TInotifyWatcher::Modified(Node& dir, const std::string& name, bool isDir, std::uint32_t mask) {
  const bool attributesOnly = (mask & IN_ATTRIB) != 0 && (mask & IN_MODIFY) == 0;
  const std::uint8_t flags = attributesOnly ? cfAttributes : 0;
  if (Changed(dir, name, isDir, flags)) Emit(kFileActionModified, isDir, dir, name, flags);
}

// One read's events, then the new folders they brought: watched once all of them are applied,
// so that a folder renamed right after it was made is opened under its new name.
void TInotifyWatcher::HandleChunk(std::size_t bytes) {
  std::size_t offset = 0;
  while (offset + sizeof(inotify_event) <= bytes) {
    const auto* ev = reinterpret_cast<const inotify_event*>(read_buffer_.get() + offset);
    HandleEvent(*ev);
    offset += sizeof(inotify_event) + ev->len;
  }
  if (!root_gone_) WatchNewFolders();
}

// The kernel has nothing more queued: what the events say is the tree as it is now. Returns
// true when folders were watched or listed, so that what came meanwhile is read before the
// names listed are forgotten.
bool TInotifyWatcher::SettleQuietTree() {
  bool worked = false;
  // A first half of an earlier round had the rest of its round and a whole one more.
  ResolvePendingMoves(moves_.Round());
  if (resync_needed_) {
    resync_needed_ = false;
    Resync();
    worked = true;
  }
  // New folders of earlier rounds not found under their names, with nothing more to come.
  std::vector<NewFolder> stale;
  std::erase_if(new_folders_, [&](NewFolder& f) {
    if (f.round >= moves_.Round() || !f.notFound) return false;
    stale.push_back(std::move(f));
    return true;
  });
  for (const NewFolder& f : stale) {
    Node* parent = picture_.Find(f.parentWd);
    if (parent == nullptr) {
      if (f.key != 0) output_.Fill(f.key, {});
      continue;
    }
    if (TryWatchNewFolder(*parent, f.name, f.report, f.key) == TTry::NotFound) {
      NoteGone(picture_.ChildPath(*parent, f.name));
      if (f.key != 0) output_.Fill(f.key, {});
    }
    worked = true;
  }
  if (VerifyFolders(false)) worked = true;
  return worked;
}

bool TInotifyWatcher::ReadEvents() {
  moves_.NextRound();
  for (;;) {
    const long n = kernel_->ReadEvents(read_buffer_.get(), kReadBufferSize);
    if (n < 0) {
      const int code = errno;
      Flush();
      errno = code;
      return false;
    }
    if (n > 0) {
      HandleChunk(static_cast<std::size_t>(n));
      // Changes that keep coming would keep this loop going: the abort wins.
      if (root_gone_ || sink_.AbortRequested()) break;
      continue;
    }
    if (root_gone_ || (!FollowMounts() && !SettleQuietTree())) break;
  }
  // Everything the kernel queued before this moment has been read, so the names that listings
  // reported can no longer come back from the kernel as older events.
  ForgetScans();
  ReportWatchFailures();
  Flush();
  // A mount made meanwhile is said before the snapshot follows this read: its look at a new
  // folder would take what the mount shows for what the folder held.
  FollowMounts();
  ReportFolderCount();
  return true;
}

int TInotifyWatcher::ExpiryMs() const {
  const bool waiting = !moves_.Empty() || !new_folders_.empty() || picture_.InDoubt();
  return waiting && !root_gone_ ? kMoveGraceMs : -1;
}

void TInotifyWatcher::Expire() {
  if (root_gone_) return;
  ResolvePendingMoves(kAllRounds);
  std::vector<NewFolder> waiting = std::move(new_folders_);
  new_folders_.clear();
  for (const NewFolder& f : waiting) {
    Node* parent = picture_.Find(f.parentWd);
    if (parent == nullptr ||
        TryWatchNewFolder(*parent, f.name, f.report, f.key) == TTry::NotFound) {
      if (parent != nullptr) NoteGone(picture_.ChildPath(*parent, f.name));
      if (f.key != 0) output_.Fill(f.key, {});
    }
  }
  VerifyFolders(true);
  ReportWatchFailures();
  Flush();
  ReportFolderCount();
}

}  // namespace fw
