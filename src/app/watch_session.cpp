#include "app/watch_session.h"

#include <utility>

#include "app/snapshot_cache.h"
#include "platform/files.h"

namespace fw {

TWatchSession::TWatchSession(TChangeView& view, TGuard guard)
    : view_(view),
      watch_(std::make_unique<TDirectoryWatch>()),
      handler_(view),
      guard_(std::move(guard)) {
  watch_->OnWatchChange = [this](TObject*, const TWatchChange& change) {
    guard_([&] {
      handler_.Handle(change.Action, change.FileName, watch_->Directory(), change.Flags,
                      change.Who);
    });
  };
}

TWatchSession::~TWatchSession() {
  watch_->Stop();
}

TStartOutcome TWatchSession::Start(const std::u16string& snapshotFolder, std::u16string& problem) {
  problem.clear();
  watch_->SetBaselineSnapshot(nullptr);
  if (!snapshotFolder.empty()) {
    // The key is what StartMonitoring watches: the folder the view's text names, every option.
    TLoadedSnapshot last = LoadLastSnapshot(
        snapshotFolder,
        {FolderOfTypedText(view_.FolderText()), view_.Subdirectories(), TWatchOptions::All()});
    problem = last.Problem;
    watch_->SetBaselineSnapshot(std::move(last.Snapshot));
  }
  return StartMonitoring(*watch_, view_);
}

std::u16string TWatchSession::Stop(const std::u16string& snapshotFolder) {
  watch_->Stop();
  if (snapshotFolder.empty()) return {};  // not kept: nothing more is looked at
  const std::unique_ptr<TTreeSnapshot> snapshot = watch_->TakeLastSnapshot();
  if (!snapshot) return {};
  return SaveSnapshot(snapshotFolder,
                      {watch_->Directory(), watch_->WatchSubTree(), watch_->WatchOptions()},
                      *snapshot);
}

}  // namespace fw
