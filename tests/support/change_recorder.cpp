/*
 * Collects everything a directory watch reports into lists guarded by one mutex, and lets a test
 * pump its own message loop until a condition on those lists holds. The constructor installs
 * lambdas for the watch's notify, inferred-notify, error and progress callbacks. The wait methods
 * take a fresh copy of the list through All() on each turn of the loop. Sentinel and AwaitWatched
 * write files into the tree and wait for them to be reported. They then add those names to
 * own_names_, so that later reports of them are dropped.
 */
#include "support/change_recorder.h"

#include "platform/text.h"
#include "support/probe.h"

namespace fw::test {

std::string EventText(TWatchAction action) {
  // Drops the first two characters of WatchActionName's text before converting it to UTF-8.
  return Utf16ToUtf8(WatchActionName(action).substr(2));
}

std::string Describe(const std::vector<Delivered>& list) {
  std::string out;
  for (const auto& d : list) {
    if (!out.empty()) out += "; ";
    if (d.isError) {
      out += "Error " + std::to_string(d.code) + " " + Utf16ToUtf8(d.name);
    } else {
      out += (d.inferred ? "(inferred) " : "") + EventText(d.action) + " " + Utf16ToUtf8(d.name);
    }
  }
  // An empty list reads as "(nothing)", so a failed expectation still prints something.
  return out.empty() ? "(nothing)" : out;
}

ChangeRecorder::ChangeRecorder(TDirectoryWatch& watch) : watch_(watch) {
  watch.OnNotify = [this](TObject*, TWatchAction action, const std::u16string& name) {
    std::lock_guard lock(mutex_);
    // A sentinel or probe already seen is the recorder's own file: a later report of it (Wine
    // reports a written file's last-write time a moment after its creation) is not a change
    // of the test.
    if (own_names_.count(name) != 0) return;
    list_.push_back({false, action, name, 0, std::this_thread::get_id()});
  };
  watch.OnInferredNotify = [this](TObject*, TWatchAction action, const std::u16string& name) {
    std::lock_guard lock(mutex_);
    // Unlike OnNotify, inferred reports are not filtered through own_names_.
    list_.push_back({false, action, name, 0, std::this_thread::get_id(), true});
  };
  watch.OnError = [this](TObject*, std::int32_t code, const std::u16string& text) {
    std::lock_guard lock(mutex_);
    // An error stores its text in name and leaves action at waAdded. Is() rejects errors, so that
    // action is never matched.
    list_.push_back({true, waAdded, text, code, std::this_thread::get_id()});
  };
  watch.OnProgress = [this](TObject*, const TWatchProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_.push_back(progress);
  };
}

ChangeRecorder::~ChangeRecorder() {
  watch_.Stop();
}

bool ChangeRecorder::WaitUntil(const std::function<bool(const std::vector<Delivered>&)>& pred,
                               int timeoutMs) {
  // pred runs on a copy taken under the lock, so the mutex is not held while pred runs and
  // callbacks can keep recording.
  return loop_.RunUntil([&] { return pred(All()); }, timeoutMs);
}

bool ChangeRecorder::WaitFor(TWatchAction action, const std::u16string& name, int timeoutMs) {
  return WaitUntil(
      [&](const std::vector<Delivered>& list) {
        for (const auto& d : list) {
          if (d.Is(action, name)) return true;
        }
        return false;
      },
      timeoutMs);
}

bool ChangeRecorder::WaitForError(int timeoutMs) {
  return WaitUntil(
      [](const std::vector<Delivered>& list) {
        for (const auto& d : list) {
          if (d.isError) return true;
        }
        return false;
      },
      timeoutMs);
}

// True once any recorded progress report has Complete set. A Clear after that report makes a later
// call wait for a new one.
bool ChangeRecorder::WaitForReady(int timeoutMs) {
  return loop_.RunUntil(
      [&] {
        for (const auto& p : Progress()) {
          if (p.Complete) return true;
        }
        return false;
      },
      timeoutMs);
}

std::vector<TWatchProgress> ChangeRecorder::Progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

bool ChangeRecorder::Sentinel(const TempTree& tree, const std::string& folderRel) {
  const std::string rel =
      (folderRel.empty() ? "" : folderRel + "/") + "sentinel-" + std::to_string(++sentinels_);
  tree.Write(rel);
  if (!WaitFor(waAdded, Rel(rel))) return false;
  std::lock_guard lock(mutex_);
  own_names_.insert(Rel(rel));
  // Earlier records of this sentinel are removed but errors are kept, so a test still sees
  // failures that arrived before it.
  std::erase_if(list_, [&](const Delivered& d) { return !d.isError && d.name == Rel(rel); });
  return true;
}

bool ChangeRecorder::AwaitWatched(const TempTree& tree, const std::string& folderRel) {
  // The worker arms its first read after Start returns.
  std::vector<std::string> probes;
  // Each probe gets only 100 ms. Every probe written, seen or not, is removed and added to
  // own_names_. Any of their reports recorded before that point are cleared at the end.
  const bool seen = ProbeUntilSeen(
      tree,
      [&](const std::string& probe) {
        probes.push_back(probe);
        return WaitFor(waAdded, Rel(probe), 100);
      },
      folderRel);
  for (const auto& p : probes)
    tree.Remove(p);
  {
    std::lock_guard lock(mutex_);
    for (const auto& p : probes)
      own_names_.insert(Rel(p));
  }
  // Whatever the probes caused is delivered before the sentinel, and cleared with it.
  if (!seen || !Sentinel(tree, folderRel)) return false;
  // Clear also drops progress reports, not just changes.
  Clear();
  return true;
}

std::vector<Delivered> ChangeRecorder::All() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::vector<Delivered> ChangeRecorder::Changes() const {
  std::vector<Delivered> out;
  for (auto& d : All()) {
    if (!d.isError) out.push_back(d);
  }
  return out;
}

std::vector<Delivered> ChangeRecorder::Errors() const {
  std::vector<Delivered> out;
  for (auto& d : All()) {
    if (d.isError) out.push_back(d);
  }
  return out;
}

void ChangeRecorder::Clear() {
  std::lock_guard lock(mutex_);
  list_.clear();
  progress_.clear();
}

}  // namespace fw::test
