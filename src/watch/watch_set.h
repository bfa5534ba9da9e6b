// TWatchSet: several folders watched at once and listed as one. Each root is a TDirectoryWatch
// of its own (one worker each) with its own choice of subfolders; the set starts and stops them
// together, hands on their changes, errors and progress marked with the root they belong to, and
// sees to it that folders that overlap are watched, and their changes listed, once:
// - the same folder named twice (also through a link or a bind mount) is one root, watching
//   subfolders when either asked for them;
// - a root inside another one's tree is the more specific root: its changes are listed under it
//   alone. Where the system watches folder by folder (inotify) the outer root leaves its tree
//   unwatched; elsewhere the outer root's reports of it are dropped. Should the inner root end
//   (its folder deleted or unmounted), the outer root takes its place again.
// A move from one root to another is a Removed and an Added: each root's worker reports its
// half, and no worker pairs halves of another's.
//
// The first root is the one-folder component that the program has always had (First): its
// folder, its subfolder choice and every option of the set are set on it. The set assigns the
// events of the components it holds; its owner assigns the set's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "watch/directory_watch.h"
#include "watch/tree_snapshot.h"

namespace fw {

struct TWatchRoot {
  std::u16string Folder;
  bool Subtree = true;
  friend bool operator==(const TWatchRoot&, const TWatchRoot&) = default;
};

// How far watching every root has got. Complete once every root that has not ended is watched;
// FoldersWatched sums the roots' counts (-1 when a root's system watches its tree as a whole);
// Ended once every root has ended.
struct TWatchSetProgress {
  TWatchProgress Total;
  std::size_t Roots = 1;
  bool AnySubtree = true;
};

class TWatchSet {
 public:
  using TChangeEvent = std::function<void(std::size_t root, const TWatchChange& change)>;
  using TErrorEvent =
      std::function<void(std::size_t root, std::int32_t code, const std::u16string& text)>;
  using TProgressEvent = std::function<void(const TWatchSetProgress& progress)>;
  using TRootEvent = std::function<void(std::size_t root)>;
  // The snapshot kept from an earlier watch of this root, or null.
  using TBaselineSource =
      std::function<std::unique_ptr<TTreeSnapshot>(const std::u16string& folder, bool subtree)>;

  TWatchSet();
  // Stops a running watch first.
  ~TWatchSet();
  TWatchSet(const TWatchSet&) = delete;
  TWatchSet& operator=(const TWatchSet&) = delete;

  TDirectoryWatch& First() { return *first_; }
  // The roots after the first one, for the next start.
  void SetMoreRoots(std::vector<TWatchRoot> roots) { more_ = std::move(roots); }
  const std::vector<TWatchRoot>& MoreRoots() const { return more_; }

  // Starts every root: the first root's folder and options as set on First, the further ones
  // with the same options. Overlapping roots are made one first (said in Overlaps). Throws what
  // TDirectoryWatch::Start throws for the first root that cannot be watched; none runs then.
  void Start();
  // Ends every root's watch; returns when their threads have ended.
  void Stop();
  bool Running() const { return first_->Running(); }

  // Since the last start: the roots watched, the first one first.
  std::size_t RootCount() const { return roots_.size(); }
  TDirectoryWatch& Root(std::size_t i) { return *roots_[i].Watch; }
  const std::u16string& RootFolder(std::size_t i) const { return roots_[i].Watch->Directory(); }
  // Whether the root's watch has ended (its folder is gone).
  bool RootEnded(std::size_t i) const { return roots_[i].Progress.Ended; }
  // What the last start found of roots that overlap, one sentence each.
  const std::vector<std::u16string>& Overlaps() const { return overlaps_; }

  TChangeEvent OnChange;
  TErrorEvent OnError;
  // The sum over every root, whenever one of them reports.
  TProgressEvent OnProgress;
  // One root has ended (after its error); the others go on.
  TRootEvent OnRootEnded;
  // Asked at each start for each root.
  TBaselineSource BaselineFor;

 private:
  // A root inside another's tree, as that one sees it.
  struct TInner {
    std::u16string Prefix;  // its path below the outer root, with a trailing delimiter
    std::string Relative;   // the same in the engine's bytes, "/" between names, no trailing one
    bool Subtree = true;
    std::shared_ptr<std::atomic<bool>> Alive;
  };
  struct TRunningRoot {
    TDirectoryWatch* Watch = nullptr;  // First, or one of extra_
    TFolderPlace Place;
    std::vector<TInner> Inners;
    std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
    TWatchProgress Progress;
  };

  void AddRoot(TDirectoryWatch* watch, TFolderPlace place);
  void Resolve();
  void FindNested();
  void Configure(TRunningRoot& root, const TLeaveOutRule& ownRule);
  bool Covered(const TRunningRoot& root, const std::u16string& name) const;
  void RootProgress(std::size_t i, const TWatchProgress& progress);

  std::unique_ptr<TDirectoryWatch> first_;
  std::vector<std::unique_ptr<TDirectoryWatch>> extra_;
  std::vector<TWatchRoot> more_;
  std::vector<TRunningRoot> roots_;
  std::vector<std::u16string> overlaps_;
  TLeaveOutRule ownRule_;          // the owner's rule on First, while the set's own is set there
  std::int64_t innerLeftOut_ = 0;  // inner roots that outer roots leave out (not the patterns)
};

}  // namespace fw
