// foldwatch-cli's programs held in check: a burst of changes starts each action once per changed
// path after a quiet time (at most so many programs at once, the rest queued), and the --exec
// command once for the whole burst, with the burst's paths on its standard input, never two
// runs of it at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/actions.h"
#include "platform/process.h"

namespace fw {

struct TRunnerSettings {
  std::vector<TAction> Actions;
  long long ActionsQuietMs = 0;  // a kind's burst ends after this long without a change of it
  std::size_t MaxActions = 1;    // action programs running at once
  std::vector<std::u16string> Command;  // --exec: the program and its arguments, or empty
  long long CommandQuietMs = 0;         // the burst of the command ends after this long
  bool NulEnded = false;                // the command's paths end with NUL, not a line end
};

// Paths in the order they first came, each once.
class TPathBurst {
 public:
  void Add(const std::u16string& path);
  bool Empty() const { return paths_.empty(); }
  std::size_t Size() const { return paths_.size(); }
  std::vector<std::u16string> Take();

 private:
  std::vector<std::u16string> paths_;
  std::unordered_set<std::u16string> seen_;
};

class TActionRunner {
 public:
  using TClock = std::chrono::steady_clock;
  // `say` gets what is said on standard error (from the runner's own thread).
  TActionRunner(TRunnerSettings settings, std::function<void(const std::u16string&)> say);
  ~TActionRunner();
  TActionRunner(const TActionRunner&) = delete;
  TActionRunner& operator=(const TActionRunner&) = delete;

  // A listed change.
  void Changed(const std::u16string& event, const std::u16string& fullPath);
  // The end that a script waits for (--once, --timeout, the folder gone): what waits starts now,
  // without the rest of its quiet time, and `done` is called (from the runner's thread) once
  // every program started has ended and nothing waits.
  void Finish(std::function<void()> done);
  // The end by a stop: nothing more starts; says what is left (changes not acted on, programs
  // still running, which are left running). Returns once the runner's thread has ended.
  void Abandon();

 private:
  struct TKindBurst {
    TPathBurst Paths;
    TClock::time_point Due;
  };
  void Loop();
  void QueueDueBursts(TClock::time_point now);
  void CollectEnded();
  void StartCommandIfDue(std::unique_lock<std::mutex>& lock, TClock::time_point now);
  void StartQueuedActions(std::unique_lock<std::mutex>& lock);
  bool Idle() const;
  std::optional<TClock::time_point> NextWake(TClock::time_point now) const;

  const TRunnerSettings settings_;
  const std::function<void(const std::u16string&)> say_;
  std::mutex mutex_;
  std::condition_variable woken_;
  std::unordered_map<std::u16string, TKindBurst> kinds_;         // by the event's name
  std::deque<std::pair<std::u16string, std::u16string>> queue_;  // action file, path
  std::vector<TProcess> actionsRunning_;
  TPathBurst commandPaths_;
  TClock::time_point commandDue_{};
  TProcess commandRun_;
  bool finishing_ = false;
  bool stopping_ = false;
  std::function<void()> done_;
  std::thread thread_;
};

}  // namespace fw
