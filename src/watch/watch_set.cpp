/*
 * Turns First and the further wanted roots into running roots, makes roots that name the same
 * folder into one, finds roots that lie inside a subtree-watching root, and routes every root's
 * events through the set. Start keeps a fixed order: Resolve builds roots_ with First at index 0,
 * FindNested fills each outer root's Inners and innerLeftOut_, Configure sets each leave-out rule
 * and baseline, and only then do the watches start. Each root's Alive flag is shared with the
 * TInner copies held by outer roots, so once RootProgress marks an inner root ended, the outer
 * root's rule and Covered stop setting its tree aside.
 */
#include "watch/watch_set.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace fw {
namespace {

std::u16string Quoted(const std::u16string& text) {
  return u"\"" + text + u"\"";
}

// The engine's bytes of a relative path: UTF-8 with "/" between names.
std::string EngineRelative(std::u16string relative) {
  if (PathDelimiter() != u'/')
    std::replace(relative.begin(), relative.end(), PathDelimiter(), u'/');
  return Utf16ToUtf8(relative);
}

// `inner`'s path below `outer` with a trailing delimiter; empty when it does not lie below it.
std::u16string PathBelow(const std::u16string& outer, const std::u16string& inner) {
  const std::u16string prefix = IncludeTrailingPathDelimiter(outer);
  // Asking for a longer path and a whole prefix that ends in a delimiter rules out the folder
  // itself and keeps "/w2" from counting as below "/w". Example: outer "/w", inner "/w/x/y" gives
  // prefix "/w/" and the result "x/y/".
  if (inner.size() <= prefix.size() ||
      !SameFolderText(std::u16string_view(inner).substr(0, prefix.size()), prefix)) {
    return {};
  }
  return IncludeTrailingPathDelimiter(inner.substr(prefix.size()));
}

}  // namespace

TWatchSet::TWatchSet() : first_(std::make_unique<TDirectoryWatch>()) {}

TWatchSet::~TWatchSet() {
  Stop();
}

void TWatchSet::AddRoot(TDirectoryWatch* watch, TFolderPlace place) {
  TRunningRoot& root = roots_.emplace_back();
  root.Watch = watch;
  root.Place = std::move(place);
}

// Clears what the last start built, so a restart builds everything again from First and more_.
void TWatchSet::Resolve() {
  roots_.clear();
  extra_.clear();
  overlaps_.clear();
  AddRoot(first_.get(), FolderPlaceOf(first_->Directory()));
  for (const TWatchRoot& wanted : more_) {
    const std::u16string folder = FolderOfTypedText(wanted.Folder);
    const TFolderPlace place = FolderPlaceOf(folder);
    // Matching by place or by text makes a folder reached through a link or a bind mount the same
    // root. The kept root watches subfolders when either request asked for them.
    auto same = std::find_if(roots_.begin(), roots_.end(), [&](const TRunningRoot& root) {
      return place.SameFolder(root.Place) || SameFolderText(folder, root.Watch->Directory());
    });
    if (same != roots_.end()) {
      if (wanted.Subtree) same->Watch->SetWatchSubTree(true);
      overlaps_.push_back(Quoted(folder) + u" is the same folder as " +
                          Quoted(same->Watch->Directory()) + u": watched once");
      continue;
    }
    // A further root copies First's options as they stand at this start.
    auto watch = std::make_unique<TDirectoryWatch>();
    watch->SetSignalType(first_->SignalType());
    watch->SetWatchSubTree(wanted.Subtree);
    watch->SetDirectory(folder);
    watch->SetWatchOptions(first_->WatchOptions());
    watch->SetWatchActions(first_->WatchActions());
    watch->SetBufferSize(first_->BufferSize());
    watch->SetKeepSnapshot(first_->KeepSnapshot());
    watch->SetSource(first_->Source());
    AddRoot(watch.get(), place);
    extra_.push_back(std::move(watch));
  }
}

void TWatchSet::FindNested() {
  innerLeftOut_ = 0;
  std::vector<bool> said(roots_.size(), false);
  for (TRunningRoot& outer : roots_) {
    // Only an outer root with a known place that watches subfolders can hold another root.
    if (!outer.Place.Known || !outer.Watch->WatchSubTree()) continue;
    for (std::size_t n = 0; n < roots_.size(); ++n) {
      const TRunningRoot& inner = roots_[n];
      if (&inner == &outer || !inner.Place.Known) continue;
      std::u16string prefix = PathBelow(outer.Place.Path, inner.Place.Path);
      if (prefix.empty()) continue;
      // Drops the trailing delimiter, so "x/y/" becomes the Relative "x/y".
      std::string relative = EngineRelative(prefix.substr(0, prefix.size() - 1));
      outer.Inners.push_back(
          {std::move(prefix), std::move(relative), inner.Watch->WatchSubTree(), inner.Alive});
      // said keeps one sentence for each inner root, even when several outer roots hold it.
      if (!said[n]) {
        said[n] = true;
        overlaps_.push_back(Quoted(inner.Watch->Directory()) + u" lies inside " +
                            Quoted(outer.Watch->Directory()) +
                            u": its changes are listed under it");
      }
    }
    // What the outer root's walk leaves out: the inner trees that no other inner tree holds.
    for (const TInner& inner : outer.Inners) {
      // A subtree inner root whose prefix starts this one's already keeps this tree out of the
      // outer walk. Example: with inners "a/" and "a/b/", only "a/" is counted.
      const bool held = std::any_of(outer.Inners.begin(), outer.Inners.end(), [&](const TInner& o) {
        return &o != &inner && o.Subtree && inner.Prefix.size() > o.Prefix.size() &&
               inner.Prefix.compare(0, o.Prefix.size(), o.Prefix) == 0;
      });
      if (inner.Subtree && !held) ++innerLeftOut_;
    }
  }
}

// Only inner roots that watch subfolders are left out of the walk; changes in a one-level inner
// root are still watched and are dropped later by Covered.
void TWatchSet::Configure(TRunningRoot& root, const TLeaveOutRule& ownRule) {
  std::vector<TInner> leftOut;
  for (const TInner& inner : root.Inners) {
    if (inner.Subtree) leftOut.push_back(inner);
  }
  if (leftOut.empty()) {
    root.Watch->SetLeaveOut(ownRule);
  } else {
    root.Watch->SetLeaveOut([ownRule, leftOut = std::move(leftOut)](std::string_view relative) {
      if (ownRule && ownRule(relative)) return true;
      // An inner root that has ended is watched by the outer one again when its folder is made
      // anew.
      return std::any_of(leftOut.begin(), leftOut.end(), [&](const TInner& inner) {
        // Reads the shared flag at each call, so an ended inner root's folder is walked again.
        return inner.Relative == relative && inner.Alive->load();
      });
    });
  }
  if (BaselineFor) {
    root.Watch->SetBaselineSnapshot(
        BaselineFor(root.Watch->Directory(), root.Watch->WatchSubTree()));
  }
}

// A name below a live inner root is that root's change: at any depth for a subtree root, otherwise
// only with no further delimiter. For the prefix "a/", "a/f" is covered and "a/b/f" is not. The
// inner folder's own name is never covered.
bool TWatchSet::Covered(const TRunningRoot& root, const std::u16string& name) const {
  for (const TInner& inner : root.Inners) {
    if (name.size() <= inner.Prefix.size() || name.compare(0, inner.Prefix.size(), inner.Prefix) ||
        !inner.Alive->load()) {
      continue;
    }
    if (inner.Subtree || name.find(PathDelimiter(), inner.Prefix.size()) == std::u16string::npos) {
      return true;
    }
  }
  return false;
}

void TWatchSet::Start() {
  if (Running()) return;
  ownRule_ = first_->LeaveOut();
  Resolve();
  FindNested();
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    TRunningRoot& root = roots_[i];
    Configure(root, ownRule_);
    // The handlers capture the index i, which stays valid because roots_ is rebuilt only by
    // Resolve, before the watches start.
    root.Watch->OnWatchChange = [this, i](TObject*, const TWatchChange& change) {
      if (!Covered(roots_[i], change.FileName) && OnChange) OnChange(i, change);
    };
    root.Watch->OnError = [this, i](TObject*, std::int32_t code, const std::u16string& text) {
      if (OnError) OnError(i, code, text);
    };
    root.Watch->OnProgress = [this, i](TObject*, const TWatchProgress& progress) {
      RootProgress(i, progress);
    };
  }
  // If a start throws, the roots already started are stopped before the error is passed on.
  try {
    for (TRunningRoot& root : roots_)
      root.Watch->Start();
  } catch (...) {
    Stop();
    throw;
  }
}

void TWatchSet::Stop() {
  for (TRunningRoot& root : roots_)
    root.Watch->Stop();
  // The owner's own rule, not the one that left the inner roots out.
  if (!roots_.empty()) first_->SetLeaveOut(ownRule_);
}

void TWatchSet::RootProgress(std::size_t i, const TWatchProgress& progress) {
  TRunningRoot& root = roots_[i];
  // True only on the first report that ends a root, so OnRootEnded fires once for each root.
  const bool newlyEnded = progress.Ended && !root.Progress.Ended;
  root.Progress = progress;
  root.Progress.Note.clear();  // said once, with this report
  if (newlyEnded) root.Alive->store(false);
  TWatchSetProgress sum;
  sum.Roots = roots_.size();
  sum.AnySubtree = false;
  sum.Total.Complete = true;
  sum.Total.Ended = true;
  for (const TRunningRoot& r : roots_) {
    sum.AnySubtree = sum.AnySubtree || r.Watch->WatchSubTree();
    sum.Total.Complete = sum.Total.Complete && (r.Progress.Complete || r.Progress.Ended);
    sum.Total.Ended = sum.Total.Ended && r.Progress.Ended;
    // An ended root adds nothing. A single -1 count makes the whole sum -1.
    if (r.Progress.Ended) continue;
    if (r.Progress.FoldersWatched < 0 || sum.Total.FoldersWatched < 0) {
      sum.Total.FoldersWatched = -1;
    } else {
      sum.Total.FoldersWatched += r.Progress.FoldersWatched;
    }
    sum.Total.FoldersLeftOut += r.Progress.FoldersLeftOut;
  }
  // The inner trees that outer walks left out are not counted as left out; the result never drops
  // below zero.
  sum.Total.FoldersLeftOut = std::max<std::int64_t>(0, sum.Total.FoldersLeftOut - innerLeftOut_);
  // Fires only while some root is still running.
  if (newlyEnded && !sum.Total.Ended && OnRootEnded) OnRootEnded(i);
  sum.Total.Note = progress.Note;
  if (OnProgress) OnProgress(sum);
}

}  // namespace fw
