// Records what a TDirectoryWatch delivers and waits for it, with a time-out and no fixed
// sleeps. A sentinel file proves that everything before it was delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"

namespace fw::test {

struct Delivered {
  bool isError = false;
  TWatchAction action = waAdded;
  std::u16string name;  // the relative name, or the error text
  std::int32_t code = 0;
  std::thread::id thread;
  bool inferred = false;  // found by rescanning (OnInferredNotify)

  bool Is(TWatchAction a, const std::u16string& n) const {
    return !isError && action == a && name == n;
  }
};

std::string Describe(const std::vector<Delivered>& list);
std::string EventText(TWatchAction action);  // "Added" ...

class ChangeRecorder {
 public:
  // Hooks OnNotify and OnError of the watch; construct it on the watch's owner thread.
  explicit ChangeRecorder(TDirectoryWatch& watch);
  // Stops the watch: its handlers point at this recorder, and in the threaded mode a change
  // could otherwise be delivered to it after it is gone (a watch declared before its recorder
  // is destroyed after it).
  ~ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  // Delivers messages of this thread (stMessages) until pred holds or timeoutMs passed.
  bool WaitUntil(const std::function<bool(const std::vector<Delivered>&)>& pred,
                 int timeoutMs = 10000);
  bool WaitFor(TWatchAction action, const std::u16string& name, int timeoutMs = 10000);
  bool WaitForError(int timeoutMs = 10000);
  // Delivers messages for a while (to show that nothing more arrives).
  void Settle(int ms) { loop_.RunFor(ms); }

  // Until OnProgress has said that the whole tree is watched.
  bool WaitForReady(int timeoutMs = 30000);
  std::vector<TWatchProgress> Progress() const;

  // Creates the file `rel` and waits for its Added: every change made before it was delivered.
  // The sentinel's own record is removed from the list.
  bool Sentinel(const TempTree& tree, const std::string& folderRel = {});
  // Until a probe file in `folderRel` is reported: the folder is watched from then on. Clears
  // the list.
  bool AwaitWatched(const TempTree& tree, const std::string& folderRel = {});

  std::vector<Delivered> All() const;
  std::vector<Delivered> Changes() const;  // without error reports
  std::vector<Delivered> Errors() const;
  void Clear();

  TMessageLoop& Loop() { return loop_; }

 private:
  TDirectoryWatch& watch_;
  mutable std::mutex mutex_;
  std::vector<Delivered> list_;
  std::vector<TWatchProgress> progress_;
  TMessageLoop loop_;
  int sentinels_ = 0;
  std::set<std::u16string> own_names_;  // sentinels and probes, once they have done their part
};

}  // namespace fw::test
