// TWatchSession: one watch as both programs run it. The watched folders (a set whose first root
// is the one-folder component), the change handler that lists, logs and acts on what they
// report (with what the engine knew of each change), and the snapshots kept between runs, one
// per folder ("changes made while stopped", --since-last-run). The window and foldwatch-cli
// differ only in their view, in how a change's failure is said (the guard) and in what they do
// with errors and progress (the set's OnError, OnProgress and OnRootEnded, theirs to assign).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/change_handler.h"
#include "watch/directory_watch.h"

namespace fw {

class TWatchSession {
 public:
  // Runs the handling of one change; an exception it raises is the program's to say.
  using TGuard = std::function<void(const std::function<void()>& handle)>;

  TWatchSession(TChangeView& view, TGuard guard);
  // Stops a running watch first.
  ~TWatchSession();
  TWatchSession(const TWatchSession&) = delete;
  TWatchSession& operator=(const TWatchSession&) = delete;

  // The first folder's component, on which the options are set.
  TDirectoryWatch& Watch() { return watches_->First(); }
  TWatchSet& Watches() { return *watches_; }
  TChangeHandler& Handler() { return handler_; }

  // Starts the watch from the view (StartMonitoring). With a snapshot folder, the snapshot of
  // the last watch of each of the view's folders kept there is compared with its first walk,
  // and what changed since is listed first; a snapshot that could not be read is said in
  // `problem` (the watch starts all the same). Throws what StartMonitoring throws.
  TStartOutcome Start(const std::u16string& snapshotFolder, std::u16string& problem);
  // Stops the watch; with a snapshot folder each folder's tree as it was then is kept there for
  // the next start. Returns what went wrong keeping them (empty: nothing).
  std::u16string Stop(const std::u16string& snapshotFolder);

 private:
  TChangeView& view_;
  std::unique_ptr<TWatchSet> watches_;
  TChangeHandler handler_;
  TGuard guard_;
};

}  // namespace fw
