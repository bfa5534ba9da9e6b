// TFolderPicture: the Linux watcher's own picture of the folders it watches, kept up to date by
// the events in order: each folder by its watch descriptor (wd), its name and path relative to
// the root, its identity and subfolders. Besides the tree it keeps what is in doubt: folders
// pushed out of their place (displaced), folders watched or moved since the kernel was last
// quiet (unverified) and folders whose listing no longer matches (suspects). It reaches no
// folder itself: the watcher opens, watches and lists them and tells the picture what it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "watch/inotify_kernel.h"

namespace fw {

// What the output says of a name in a folder that was just listed: there (listed, or reported
// since), gone again (reported), or not known yet: it appeared in an event whose report waits,
// under the output's placeholder `key`, for what follows to tell whether the listing had seen
// it.
enum class TListedState : std::uint8_t { Shown, Gone, Waiting };
struct TListedName {
  TListedState state = TListedState::Shown;
  std::uint64_t key = 0;
};

struct TFolderNode {
  int wd = -1;
  TFolderNode* parent = nullptr;  // nullptr: not in the tree (displaced, or its parent's watch
                                  // ended)
  std::string name;               // bytes; empty for the root
  std::string relBytes;           // path relative to the root, "/" between names
  TFileIdentity identity;
  std::unordered_map<std::string, TFolderNode*> children;
  // While this new folder's listing may still meet the kernel's events of before it: the names
  // it listed and those the events touched since (inotify_watcher.cpp, "Names of a new
  // folder"). Emptied once everything waiting has been read.
  std::unique_ptr<std::unordered_map<std::string, TListedName>> scanned;
};

class TFolderPicture {
 public:
  using Node = TFolderNode;

  // A folder pushed out of its place by a move onto it: an exchange moves it on at once, a
  // replaced folder's watch ends. By the wd of the folder it was in and its name there.
  struct Displaced {
    Node* node;
    int parentWd;
    std::string name;
  };
  // A folder watched or moved since the kernel last had nothing queued, looked up under its
  // name then. `fromWd`: the folder it was in before (-1 for a new one).
  struct Unverified {
    int wd = -1;
    int fromWd = -1;
  };

  // `rootPrefix`: the root path with one trailing "/".
  explicit TFolderPicture(std::string rootPrefix) : root_prefix_(std::move(rootPrefix)) {}

  Node& SetRoot(int wd, const TFileIdentity& identity);
  Node* Root() const { return root_; }
  const std::string& RootPrefix() const { return root_prefix_; }

  // The folder with this watch; nullptr when none is known.
  Node* Find(int wd) const;
  bool Has(int wd) const { return nodes_.count(wd) != 0; }
  std::size_t Count() const { return nodes_.size(); }
  // A folder newly watched as `name` in `parent`; the caller has made room for it there.
  Node& Add(Node& parent, const std::string& name, int wd);
  // The folder's watch is gone: it is forgotten (not its subfolders) and destroyed.
  void Forget(Node& node);

  std::string AbsolutePath(const Node& node) const;
  std::string ChildPath(const Node& parent, const std::string& name) const;

  // Takes the folder out of its parent's subfolders (its own parent stays as it was).
  void Unlink(Node* node);
  // Moves the folder, with everything below it, to `newName` in `newParent`. The caller has
  // made room: no other folder is at newName in newParent.
  void Relink(Node* node, Node* newParent, const std::string& newName);

  void Displace(Node* node, int formerParentWd);
  Node* TakeDisplaced(int parentWd, const std::string& name);
  std::vector<Displaced> TakeAllDisplaced() { return std::exchange(displaced_, {}); }
  bool AnyDisplaced() const { return !displaced_.empty(); }

  void AddUnverified(int wd, int fromWd) { unverified_.push_back({wd, fromWd}); }
  std::vector<Unverified> TakeUnverified() { return std::exchange(unverified_, {}); }
  void Suspect(int wd) { suspects_.insert(wd); }
  std::unordered_set<int> TakeSuspects() { return std::exchange(suspects_, {}); }
  bool AnySuspects() const { return !suspects_.empty(); }
  // Unverified folders or suspects wait for events that explain them.
  bool InDoubt() const { return !unverified_.empty() || !suspects_.empty(); }
  void ForgetDoubts() {
    unverified_.clear();
    suspects_.clear();
  }

 private:
  static void RecomputePaths(Node* top);

  std::string root_prefix_;
  Node* root_ = nullptr;
  std::unordered_map<int, std::unique_ptr<Node>> nodes_;
  std::vector<Displaced> displaced_;
  std::vector<Unverified> unverified_;
  std::unordered_set<int> suspects_;
};

}  // namespace fw
