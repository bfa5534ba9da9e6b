// TInotifyWatcher: the folders it watches, lists, looks up and puts right.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/entry_facts_linux.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/inotify_watcher.h"
#include "watch/notify_record.h"

namespace fw {
namespace {

// A scan keeps the folders it is inside open, down to this depth; deeper ones are opened again
// by their path when their subfolders are watched.
constexpr std::size_t kHeldFolders = 64;
// While the tree is first watched, progress is reported this often.
constexpr std::int64_t kProgressEveryMs = 250;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The folder was moved, deleted or replaced before we got to it under this name.
bool NotThere(int code) {
  return code == ENOENT || code == ENOTDIR || code == ELOOP;
}

}  // namespace

// ---- Paths and the picture of the tree ------------------------------------------------------

// Stops watching a folder that left the tree, and everything below it: the kernel keeps
// watches on folders that still exist elsewhere.
void TInotifyWatcher::RemoveSubtree(Node* top) {
  picture_.Unlink(top);
  std::vector<Node*> stack{top};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    for (auto& [name, child] : node->children)
      stack.push_back(child);
    kernel_->RemoveWatch(node->wd);
    ForgetNewFolders(node->wd, nullptr, false);
    EndScan(*node);
    picture_.Forget(*node);
  }
}

void TInotifyWatcher::ForgetScans() {
  for (Node* node : std::vector<Node*>(scanned_nodes_.begin(), scanned_nodes_.end()))
    EndScan(*node);
}

// ---- Watching folders -----------------------------------------------------------------------

int TInotifyWatcher::OpenNode(const Node& node) {
  std::string path = picture_.AbsolutePath(node);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return kernel_->OpenFolder(TInotifyKernel::kNoFolder, path, &node == picture_.Root());
}

int TInotifyWatcher::OpenChild(int parentFd, const Node& parent, const std::string& name) {
  const int fd = parentFd >= 0 ? kernel_->OpenFolder(parentFd, name)
                               : kernel_->OpenFolder(TInotifyKernel::kNoFolder,
                                                     picture_.ChildPath(parent, name));
  if (fd < 0) NoteFailure(errno, picture_.ChildPath(parent, name));
  return fd;
}

TInotifyWatcher::Node* TInotifyWatcher::AddWatch(Node* parent, const std::string& name, int fd) {
  const int wd = kernel_->AddWatch(fd, dir_mask_);
  if (wd < 0) {
    NoteFailure(errno, picture_.ChildPath(*parent, name));
    return nullptr;
  }
  if (Node* known = picture_.Find(wd)) {
    if (known->parent == parent && known->name == name) return nullptr;  // nothing new
    // A folder that holds `parent` met again below it (a bind mount of it inside the tree):
    // watched already, and followed no further.
    for (const Node* up = parent; up != nullptr; up = up->parent) {
      if (up == known) return nullptr;
    }
    // The folder is here, whatever the picture said: it takes this place, and the place where
    // the picture had it is looked at again.
    if (known->parent != nullptr) picture_.Suspect(known->parent->wd);
    if (auto occupant = parent->children.find(name);
        occupant != parent->children.end() && occupant->second != known) {
      picture_.Displace(occupant->second, parent->wd);
    }
    picture_.Relink(known, parent, name);
    return nullptr;
  }
  // A folder the picture had under this name is another one: it waits until its place is
  // found.
  if (auto occupant = parent->children.find(name); occupant != parent->children.end()) {
    picture_.Displace(occupant->second, parent->wd);
  }
  Node& node = picture_.Add(*parent, name, wd);
  kernel_->Identify(fd, node.identity);
  return &node;
}

bool TInotifyWatcher::LeftOut(const Node& parent, const std::string& name) {
  if (!leave_out_) return false;
  std::string relative = parent.relBytes;
  if (!relative.empty()) relative.push_back('/');
  relative += name;
  if (!leave_out_(relative)) return false;
  if (watching_tree_) ++left_out_;
  return true;
}

// Opens and watches `name` in `parent` (open as parentFd, or -1); the new folder, open as `fd`,
// or nullptr when it is not there, cannot be watched or is watched already.
TInotifyWatcher::Node* TInotifyWatcher::WatchChild(Node* parent, int parentFd,
                                                   const std::string& name, int& fd) {
  fd = OpenChild(parentFd, *parent, name);
  if (fd < 0) return nullptr;
  Node* child = AddWatch(parent, name, fd);
  if (child == nullptr) kernel_->CloseFolder(fd);
  return child;
}

// Lists each folder from `start` down, adding a watch for every subfolder before listing it:
// whatever is created after a folder's watch exists is reported by the kernel, and whatever
// existed before is found by the listing. Subfolders are opened through their parent's open
// descriptor, so a folder renamed during the scan is still the one that is watched and listed.
void TInotifyWatcher::ScanFrom(Node* start, int startFd, bool report) {
  struct Frame {
    Node* node;
    int fd;
    std::uint32_t entry;  // in the walk recorded for the snapshot
    std::vector<std::string> folders;
    std::size_t next = 0;
  };
  constexpr std::uint32_t kNone = TTreeSnapshot::kNone;
  // Only the first scan is recorded for the snapshot.
  const bool recording = walk_ && watching_tree_ && start == picture_.Root();
  std::vector<Frame> frames;
  auto list = [&](Node* node, int fd, std::uint32_t entry) {
    walk_folder_ = entry;
    Frame frame{node, fd, entry, ListNewFolder(*node, fd, report), 0};
    walk_folder_ = kNone;
    if (frames.size() >= kHeldFolders) {
      kernel_->CloseFolder(frame.fd);
      frame.fd = -1;
    }
    frames.push_back(std::move(frame));
  };

  list(start, startFd, recording ? TTreeSnapshot::kRoot : kNone);
  std::size_t steps = 0;
  while (!frames.empty()) {
    if (!ScanGoesOn(++steps)) break;
    Frame& top = frames.back();
    if (top.next == top.folders.size()) {
      if (top.fd >= 0) kernel_->CloseFolder(top.fd);
      frames.pop_back();
      continue;
    }
    Node* parent = top.node;
    const std::string name = top.folders[top.next++];
    const std::uint32_t entry = top.entry != kNone ? walk_->Find(top.entry, name) : kNone;
    int fd = -1;
    if (LeftOut(*parent, name)) {
      if (entry != kNone) walk_->SetUnlisted(entry, true);
    } else if (Node* child = WatchChild(parent, top.fd, name, fd)) {
      list(child, fd, entry);
    } else if (entry != kNone) {
      // Not listed here (met again below itself, or gone): its contents are not compared.
      walk_->SetUnlisted(entry, true);
    }
  }
  for (Frame& frame : frames) {  // left by an abort
    if (frame.fd >= 0) kernel_->CloseFolder(frame.fd);
  }
}

// Lists a folder that was just watched (open as fd): with report, what it holds is reported as
// Added and remembered, so that the events older than the listing are not reported again.
// Returns its subfolders (when the tree is watched).
std::vector<std::string> TInotifyWatcher::ListNewFolder(Node& node, int fd, bool report) {
  std::vector<std::string> folders;
  if (report && !node.scanned) {
    node.scanned = std::make_unique<std::unordered_map<std::string, TListedName>>();
    scanned_nodes_.insert(&node);
  }
  const bool listed = kernel_->ListFolder(fd, [&](const TFolderEntry& entry) {
    const bool isDir = IsFolderEntry(fd, entry);
    if (walk_folder_ != TTreeSnapshot::kNone) RecordForWalk(entry, isDir, node.identity.Device);
    if (report) {
      std::string name(entry.Name);
      if (ReportsName(isDir)) Emit(kFileActionAdded, isDir, node, name);
      node.scanned->try_emplace(std::move(name));
    }
    if (isDir && subtree_) folders.emplace_back(entry.Name);
  });
  if (!listed) NoteFailure(errno, picture_.AbsolutePath(node));
  return folders;
}

// What the listing tells: kind and identity. Size, times and birth are looked at after ready.
void TInotifyWatcher::RecordForWalk(const TFolderEntry& entry, bool isDir, std::uint64_t device) {
  TEntryFacts facts;
  facts.Folder = isDir;
  facts.ModifiedNs = TEntryFacts::kPending;
  facts.Device = DeviceOfStat(device);
  facts.FileId = entry.Inode != 0 ? entry.Inode : 1;
  walk_->Put(walk_folder_, entry.Name, facts);
}

bool TInotifyWatcher::IsFolderEntry(int folderFd, const TFolderEntry& entry) {
  if (entry.Kind != TEntryKind::Unknown) return entry.Kind == TEntryKind::Folder;
  TEntryStat st;
  return kernel_->StatAt(folderFd, entry.Name, st) && st.Kind == TEntryKind::Folder;
}

// Looked at during long scans: false once the abort came; while the tree is first watched,
// progress is reported on the way.
bool TInotifyWatcher::KeepScanning() {
  if (sink_.AbortRequested()) return false;
  if (watching_tree_ && NowMs() - last_progress_ms_ >= kProgressEveryMs) ReportProgressNow(false);
  return true;
}

bool TInotifyWatcher::ScanGoesOn(std::size_t steps) {
  if ((steps & 63) == 0 && !KeepScanning()) return false;
  return !(make_successor_ && HandingOver());
}

bool TInotifyWatcher::HandingOver() {
  if (!watching_tree_) return false;
  const bool atLimit = failures_.count(ENOSPC) != 0;
  if (!atLimit && picture_.Count() <= hand_over_above_) return false;
  successor_ = std::exchange(make_successor_, nullptr)(atLimit);
  return successor_ != nullptr;
}

void TInotifyWatcher::ReportProgressNow(bool complete) {
  last_progress_ms_ = NowMs();
  Flush();
  if (complete) {
    tree_watched_ = true;
    folders_reported_ = picture_.Count();
  }
  sink_.ReportProgress(static_cast<std::int64_t>(picture_.Count()), complete, left_out_);
}

// Folders made, moved in, removed or moved out after the start change the count: said once per
// read of the queue, not per folder, so a burst costs one report.
void TInotifyWatcher::ReportFolderCount() {
  if (tree_watched_ && !root_gone_ && picture_.Count() != folders_reported_)
    ReportProgressNow(true);
}

bool TInotifyWatcher::Arm() {
  // The tree is watched once; a later failure of a folder is handled by the events.
  if (armed_) return true;
  armed_ = true;
  WatchTree();
  return true;
}

void TInotifyWatcher::WatchTree() {
  watching_tree_ = true;
  last_progress_ms_ = NowMs();
  if (subtree_) {
    const int fd = OpenNode(*picture_.Root());
    if (fd >= 0) {
      if (keep_walk_) {
        walk_ = std::make_unique<TTreeSnapshot>();
        // The clock file systems stamp births with: a file born in this tick or later counts
        // as born after the listing (at worst a rename is then found as Removed and Added).
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        walk_->SetListedSince(static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec);
      }
      ScanFrom(picture_.Root(), fd, false);
      if (successor_) {
        // Handed over: what this scan found and met is the other source's business now.
        walk_.reset();
        failures_.clear();
        watching_tree_ = false;
        return;
      }
      // A tree not listed whole is walked by the snapshot itself.
      if (walk_ && (!failures_.empty() || sink_.AbortRequested())) walk_.reset();
      if (walk_) walk_->ShrinkToFit();
      // Only a tree that met the limit is counted, for the text that says how far it is off.
      if (failures_.count(ENOSPC) != 0) limit_tree_folders_ = CountSubfolders();
    } else {
      NoteFailure(errno, picture_.AbsolutePath(*picture_.Root()));
    }
  }
  watching_tree_ = false;
  ReportWatchFailures();
  ReportProgressNow(true);
}

// A folder that appeared in `parent`: watched once the events read so far are applied.
void TInotifyWatcher::WatchNewFolder(Node& parent, const std::string& name, bool report) {
  if (!subtree_) return;
  for (NewFolder& f : new_folders_) {
    if (f.parentWd == parent.wd && f.name == name) {
      f.report = f.report || report;
      return;
    }
  }
  // What its listing finds goes out where it was made, before what happened after.
  std::uint64_t key = 0;
  if (report) {
    key = output_.NewKey();
    output_.Hold(key);
  }
  new_folders_.push_back({parent.wd, name, report, moves_.Round(), false, key});
}

void TInotifyWatcher::WatchNewFolders() {
  if (new_folders_.empty()) return;
  std::vector<NewFolder> waiting = std::move(new_folders_);
  new_folders_.clear();
  for (NewFolder& f : waiting) {
    Node* parent = picture_.Find(f.parentWd);
    if (parent == nullptr) {
      if (f.key != 0) output_.Fill(f.key, {});
      continue;
    }
    if (TryWatchNewFolder(*parent, f.name, f.report, f.key) == TTry::NotFound) {
      f.notFound = true;
      new_folders_.push_back(std::move(f));
    }
  }
}

// Opens `name` in `parent` by its path and checks that it is in that very folder (a path can
// lead elsewhere once folders on it were renamed), then watches and lists it.
TInotifyWatcher::TTry TInotifyWatcher::TryWatchNewFolder(Node& parent, const std::string& name,
                                                         bool report, std::uint64_t key) {
  std::vector<HeldEntry> found;
  const TTry result = [&] {
    if (parent.children.count(name) != 0) return TTry::Done;
    const int fd = kernel_->OpenFolder(TInotifyKernel::kNoFolder, picture_.ChildPath(parent, name));
    if (fd < 0) {
      if (NotThere(errno)) return TTry::NotFound;
      NoteFailure(errno, picture_.ChildPath(parent, name));
      return TTry::Done;
    }
    TFileIdentity holder;
    if (!kernel_->IdentifyParent(fd, holder) || !(holder == parent.identity)) {
      kernel_->CloseFolder(fd);
      return TTry::NotFound;
    }
    // A folder whose creation waits in its parent's listing is there.
    auto decideListed = [&] {
      if (!parent.scanned) return;
      if (auto it = parent.scanned->find(name); it != parent.scanned->end())
        DecideWaiting(it->second, true);
    };
    if (LeftOut(parent, name)) {
      kernel_->CloseFolder(fd);
      decideListed();
      return TTry::Done;
    }
    Node* node = AddWatch(&parent, name, fd);
    if (node == nullptr) {
      kernel_->CloseFolder(fd);
      return TTry::Done;
    }
    picture_.AddUnverified(node->wd, -1);
    decideListed();  // what it holds is listed
    if (key != 0) output_.Capture(&found);
    ScanFrom(node, fd, report);
    output_.Capture(nullptr);
    return TTry::Done;
  }();
  if (key != 0 && result == TTry::Done) output_.Fill(key, std::move(found));
  return result;
}

// A waiting new folder moved on: it goes with its name. A folder moved from a place where
// nothing was known is watched where it is now (its contents are not reported).
void TInotifyWatcher::CarryNewFolder(Node& from, const std::string& oldName, Node& to,
                                     const std::string& newName) {
  for (NewFolder& f : new_folders_) {
    if (f.parentWd == from.wd && f.name == oldName) {
      f.parentWd = to.wd;
      f.name = newName;
      if (f.key != 0) carried_keys_.push_back(f.key);
      return;
    }
  }
  WatchNewFolder(to, newName, false);
}

// What a carried new folder's listing finds is reported under its new name, so it goes out
// after the move that gave it that name.
void TInotifyWatcher::MoveCarriedPlaceholders() {
  for (std::uint64_t key : std::exchange(carried_keys_, {})) {
    for (NewFolder& f : new_folders_) {
      if (f.key != key) continue;
      f.key = output_.NewKey();
      output_.Hold(f.key);
      output_.Fill(key, {});
      break;
    }
  }
}

// Waiting new folders in the folder with watch parentWd (of that name only, when given) are
// dropped: moved out of the tree, or gone (then what they held is not known: an error).
void TInotifyWatcher::ForgetNewFolders(int parentWd, const std::string* name, bool gone) {
  std::vector<std::uint64_t> keys;
  std::erase_if(new_folders_, [&](const NewFolder& f) {
    if (f.parentWd != parentWd || (name != nullptr && f.name != *name)) return false;
    if (gone) {
      const Node* parent = picture_.Find(parentWd);
      NoteGone(parent == nullptr ? picture_.RootPrefix() + f.name
                                 : picture_.ChildPath(*parent, f.name));
    }
    if (f.key != 0) keys.push_back(f.key);
    return true;
  });
  for (std::uint64_t key : keys)
    output_.Fill(key, {});
}

// ---- Looking folders up again ---------------------------------------------------------------

// Looks up the folders watched or moved since the kernel last had nothing queued under the
// names the events gave them. Where another folder (or none) is found, the events that explain
// it may still come; once expired, the folders involved are listed again and put right. Returns
// true when something was listed.
bool TInotifyWatcher::VerifyFolders(bool expired) {
  for (const Unverified& u : picture_.TakeUnverified()) {
    Node* watched = picture_.Find(u.wd);
    if (watched == nullptr || watched->parent == nullptr) continue;
    Node& node = *watched;
    const int fd = OpenNode(node);
    TFileIdentity found;
    const bool there = fd >= 0 && kernel_->Identify(fd, found) && found == node.identity;
    if (fd >= 0) kernel_->CloseFolder(fd);
    if (there) continue;
    if (!expired) {
      picture_.AddUnverified(u.wd, u.fromWd);
      continue;
    }
    picture_.Suspect(node.parent->wd);
    if (u.fromWd >= 0) picture_.Suspect(u.fromWd);
  }
  if (!expired || (!picture_.AnySuspects() && !picture_.AnyDisplaced())) return false;
  PutSuspectsRight();
  return true;
}

// The folders whose listing no longer matches the picture are listed again and put right.
void TInotifyWatcher::PutSuspectsRight() {
  for (int wd : picture_.TakeSuspects()) {
    Node* folder = picture_.Find(wd);
    if (folder == nullptr) continue;
    if (folder == picture_.Root() || folder->parent != nullptr) Reconcile(*folder, true, false);
  }
  // A folder pushed out of its place that nothing took back by now is somewhere the picture
  // does not know: the whole tree is listed again to find it. One not found is no longer in
  // the tree.
  if (picture_.AnyDisplaced()) Reconcile(*picture_.Root(), true, true);
  for (const Displaced& d : picture_.TakeAllDisplaced()) {
    if (picture_.Has(d.node->wd)) RemoveSubtree(d.node);
  }
}

// Lists `folder` and makes the picture match it. Each subfolder is opened and watched: the
// kernel's answer tells what it is (an inode number alone does not: a folder deleted and made
// again may get the number of another that was deleted). A folder watched already takes this
// place; one watched for the first time is new here, and with report what it holds is reported
// as Added (nothing of it was). A folder the picture had under that name is pushed out until
// its place is found. With recurse (after an overflow) every folder below is done the same way
// and folders no longer there are dropped.
void TInotifyWatcher::Reconcile(Node& start, bool report, bool recurse) {
  std::vector<Node*> stack{&start};
  std::size_t steps = 0;
  while (!stack.empty()) {
    if ((++steps & 63) == 0 && sink_.AbortRequested()) return;
    Node* folder = stack.back();
    stack.pop_back();
    if (!picture_.Has(folder->wd)) continue;
    const int fd = OpenNode(*folder);
    if (fd < 0) continue;
    TFileIdentity self;
    if (kernel_->Identify(fd, self) && self == folder->identity) {
      ReconcileFolder(*folder, fd, report, recurse ? &stack : nullptr);
    }
    kernel_->CloseFolder(fd);
  }
}

// One folder of Reconcile, open as fd. With `below`, its subfolders are pushed there to be
// done next, and what is no longer there is dropped.
void TInotifyWatcher::ReconcileFolder(Node& folder, int fd, bool report,
                                      std::vector<Node*>* below) {
  std::vector<std::string> subfolders;
  // A folder left out is not watched: one found watched there (renamed to that name) is
  // dropped below with those no longer there.
  kernel_->ListFolder(fd, [&](const TFolderEntry& entry) {
    if (IsFolderEntry(fd, entry) && !LeftOut(folder, std::string(entry.Name)))
      subfolders.emplace_back(entry.Name);
  });
  for (const std::string& name : subfolders) {
    const int childFd = OpenChild(fd, folder, name);
    if (childFd < 0) continue;
    if (Node* added = AddWatch(&folder, name, childFd)) {
      ScanFrom(added, childFd, report);
      continue;
    }
    kernel_->CloseFolder(childFd);
    auto it = folder.children.find(name);
    if (below != nullptr && it != folder.children.end()) below->push_back(it->second);
  }
  if (below == nullptr) return;
  const std::unordered_set<std::string> listed(subfolders.begin(), subfolders.end());
  std::vector<Node*> gone;
  for (auto& [name, child] : folder.children) {
    if (listed.count(name) == 0) gone.push_back(child);
  }
  for (Node* node : gone)
    RemoveSubtree(node);
}

// After an overflow: the whole tree is listed again. Folders that are new, or were replaced
// (the same name, another identity), are watched; those no longer there are dropped. Nothing
// is reported: the 1022 error said that changes were lost.
void TInotifyWatcher::Resync() {
  if (!subtree_) return;
  for (const NewFolder& f : std::exchange(new_folders_, {})) {
    if (f.key != 0) output_.Fill(f.key, {});
  }
  picture_.ForgetDoubts();
  // Their watches' end may have been among the events lost.
  for (const Displaced& d : picture_.TakeAllDisplaced()) {
    if (picture_.Has(d.node->wd)) RemoveSubtree(d.node);
  }
  Reconcile(*picture_.Root(), false, true);
  // Folders whose place held another one and that were found nowhere else are gone.
  for (const Displaced& d : picture_.TakeAllDisplaced()) {
    if (picture_.Has(d.node->wd)) RemoveSubtree(d.node);
  }
  ReportWatchFailures();
}

// ---- The watch budget -----------------------------------------------------------------------

// The folders below the root, each counted once (a bind mount of a folder inside itself is not
// followed round); symbolic links are not followed. -1 when the abort came or the root cannot be
// listed.
std::int64_t TInotifyWatcher::CountSubfolders() {
  // A descriptor lists once: the root is opened for the paths below it and again to be listed.
  const int base = OpenNode(*picture_.Root());
  if (base < 0) return -1;
  std::unordered_set<std::string> seen;  // device and inode of each folder listed
  std::int64_t count = 0;
  std::vector<std::string> stack{""};  // paths below the root
  std::size_t steps = 0;
  while (!stack.empty() && count >= 0) {
    if ((++steps & 63) == 0 && sink_.AbortRequested()) {
      count = -1;
      break;
    }
    const std::string rel = std::move(stack.back());
    stack.pop_back();
    const int fd = rel.empty() ? OpenNode(*picture_.Root()) : kernel_->OpenFolder(base, rel);
    if (fd < 0) continue;  // counted; what it holds cannot be known
    TFileIdentity id;
    if (!kernel_->Identify(fd, id) ||
        seen.insert(std::to_string(id.Device) + ":" + std::to_string(id.Inode)).second) {
      kernel_->ListFolder(fd, [&](const TFolderEntry& entry) {
        if (!IsFolderEntry(fd, entry)) return;
        ++count;
        stack.push_back(rel.empty() ? std::string(entry.Name)
                                    : rel + "/" + std::string(entry.Name));
      });
    }
    kernel_->CloseFolder(fd);
  }
  kernel_->CloseFolder(base);
  return count;
}

// One text for the limit, said when the first scan met it and when it is met later: how many
// folders are not watched, how many the tree has and how many watches are left for it, and the
// fix with a value that fits the tree, the other programs' watches and a quarter more.
std::u16string TInotifyWatcher::LimitText(std::int64_t notWatched, std::int64_t treeFolders,
                                          bool atLimit) {
  const long max = kernel_->MaxUserWatches();
  const long held = kernel_->WatchesHeld();
  const auto ours = static_cast<std::int64_t>(picture_.Count());
  // At the limit the others hold whatever we do not, when nothing better is known.
  const std::int64_t others = held >= 0 ? std::max<std::int64_t>(held - ours, 0)
                              : atLimit ? std::max<std::int64_t>(max - ours, 0)
                                        : 0;
  const std::int64_t left = std::max<std::int64_t>(max - others, 0);
  std::int64_t value = 1024;
  const std::int64_t needed = others + treeFolders + (others + treeFolders) / 4;
  while (value < needed)
    value *= 2;
  const std::u16string setting = u"fs.inotify.max_user_watches=" + IntToU16(value);
  const bool one = notWatched == 1;
  std::u16string text = u"inotify watch limit reached (fs.inotify.max_user_watches = " +
                        (max >= 0 ? IntToU16Grouped(max) : std::u16string(u"?")) + u"); " +
                        IntToU16Grouped(notWatched) + (one ? u" folder is" : u" folders are") +
                        u" not watched: the tree has " + IntToU16Grouped(treeFolders) +
                        (treeFolders == 1 ? u" folder and " : u" folders and ") +
                        IntToU16Grouped(left) + (left == 1 ? u" watch is" : u" watches are") +
                        u" left for it (";
  text += held >= 0 ? IntToU16Grouped(others) + (others == 1 ? u" is" : u" are") +
                          u" held by other programs of the user)"
                    : std::u16string(u"the watches of other programs are not known)");
  text += u". To raise the limit now: sudo sysctl " + setting + u"; to keep it, the line " +
          setting + u" in a file in /etc/sysctl.d/ (such as /etc/sysctl.d/90-foldwatch.conf)";
  return text;
}

// ---- Failures -------------------------------------------------------------------------------

void TInotifyWatcher::NoteFailure(int code, const std::string& path) {
  // It went away or was replaced before we got to it: not a failure to watch.
  if (NotThere(code)) return;
  if (code == EPERM) code = EACCES;
  WatchFailures& f = failures_[code];
  if (f.count++ == 0) f.first = path;
}

void TInotifyWatcher::NoteGone(const std::string& path) {
  if (gone_.count++ == 0) gone_.first = path;
}

std::u16string TInotifyWatcher::FailureText(int code, const WatchFailures& f) {
  const std::u16string count = IntToU16Grouped(static_cast<long long>(f.count));
  const bool one = f.count == 1;
  if (code == ENOSPC) {
    // After the first scan the whole tree was counted (folders below a refused one included).
    const auto watched = static_cast<std::int64_t>(picture_.Count());
    const std::int64_t tree = std::exchange(limit_tree_folders_, -1) + 1;
    if (tree > watched) return LimitText(tree - watched, tree, true);
    return LimitText(static_cast<std::int64_t>(f.count),
                     watched + static_cast<std::int64_t>(f.count), true);
  }
  std::u16string text = count + (one ? u" folder cannot" : u" folders cannot");
  if (code == EACCES) {
    text += std::u16string(u" be read and ") + (one ? u"is" : u"are") +
            u" not watched (permission denied): ";
  } else {
    text += u" be watched (" + SystemErrorText(code) + u"): ";
  }
  text += Utf8ToUtf16(f.first);
  if (!one) text += u" and others";
  return text;
}

std::u16string TInotifyWatcher::GoneText(const WatchFailures& f) {
  const bool one = f.count == 1;
  std::u16string text =
      IntToU16Grouped(static_cast<long long>(f.count)) +
      (one ? u" new folder was gone before it could be listed; changes inside it are not known: "
           : u" new folders were gone before they could be listed; changes inside them are not "
             u"known: ") +
      Utf8ToUtf16(f.first);
  if (!one) text += u" and others";
  return text;
}

// One error per cause: how many folders are not watched, and why.
void TInotifyWatcher::ReportWatchFailures() {
  if (failures_.empty() && gone_.count == 0) return;
  Flush();
  for (const auto& [code, f] : failures_)
    sink_.ReportError(FailureText(code, f), code);
  failures_.clear();
  if (gone_.count > 0) {
    const std::u16string text = GoneText(gone_);
    gone_ = {};
    sink_.ReportError(text, ENOENT);
  }
}

}  // namespace fw
