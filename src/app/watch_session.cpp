/*
 * Runs one watch set for a view: every reported change goes through the guard into the change
 * handler, together with the root folder it came from. Start installs a loader that the set calls
 * for each folder's baseline, reading the snapshot kept for that folder and key, and removes it
 * again when the call ends. Stop halts the set and saves each root's last tree through
 * SaveSnapshot. Problems from either side are gathered into one line of texts joined by spaces.
 */
#include "app/watch_session.h"

#include <utility>

#include "app/snapshot_cache.h"
#include "platform/files.h"

namespace fw {

TWatchSession::TWatchSession(TChangeView& view, TGuard guard)
    : view_(view),
      watches_(std::make_unique<TWatchSet>()),
      handler_(view),
      guard_(std::move(guard)) {
  // The callback captures this; the destructor stops the set so that no change reaches handler_ or
  // guard_ while members are being destroyed.
  watches_->OnChange = [this](std::size_t root, const TWatchChange& change) {
    guard_([&] {
      handler_.Handle(change.Action, change.FileName, watches_->RootFolder(root), change.Flags,
                      change.Who);
    });
  };
}

TWatchSession::~TWatchSession() {
  // This runs before any member is destroyed, and watches_ is destroyed last, after handler_ and
  // guard_.
  watches_->Stop();
}

TStartOutcome TWatchSession::Start(const std::u16string& snapshotFolder, std::u16string& problem) {
  problem.clear();
  // Clears any loader left from earlier, so that without a snapshot folder every walk starts with
  // no baseline.
  watches_->BaselineFor = nullptr;
  if (!snapshotFolder.empty()) {
    // The key is what StartMonitoring watches: the folder, its subfolder choice, every option.
    watches_->BaselineFor = [&snapshotFolder, &problem](const std::u16string& folder,
                                                        bool subtree) {
      TLoadedSnapshot last =
          LoadLastSnapshot(snapshotFolder, {folder, subtree, TWatchOptions::All()});
      // Each folder's problem is appended to the caller's text, separated by one space.
      if (!last.Problem.empty()) problem += (problem.empty() ? u"" : u" ") + last.Problem;
      return std::move(last.Snapshot);
    };
  }
  // The loader refers to this call's arguments: it goes when the call ends, also by a throw.
  struct TForget {
    TWatchSet& watches;
    ~TForget() { watches.BaselineFor = nullptr; }
  } forget{*watches_};
  return StartMonitoring(*watches_, view_);
}

std::u16string TWatchSession::Stop(const std::u16string& snapshotFolder) {
  watches_->Stop();
  if (snapshotFolder.empty()) return {};  // not kept: nothing more is looked at
  std::u16string problems;
  for (std::size_t i = 0; i < watches_->RootCount(); ++i) {
    TDirectoryWatch& watch = watches_->Root(i);
    // A root that has no tree yet, such as one never walked, yields null and is skipped.
    const std::unique_ptr<TTreeSnapshot> snapshot = watch.TakeLastSnapshot();
    if (!snapshot) continue;
    const std::u16string problem = SaveSnapshot(
        snapshotFolder, {watch.Directory(), watch.WatchSubTree(), watch.WatchOptions()}, *snapshot);
    if (!problem.empty()) problems += (problems.empty() ? u"" : u" ") + problem;
  }
  return problems;
}

}  // namespace fw
