/*
 * Starts programs for listed changes on a worker thread: per-event actions opened through the
 * shell with the path as parameter, and one command fed the changed paths on its standard input.
 * Changed, called from the watching side, adds paths under mutex_ to a burst per event and to the
 * command's burst, pushing each due time forward by its quiet time. Loop wakes on woken_ or at
 * NextWake, turns due bursts into queued actions, starts the command and up to MaxActions actions,
 * and polls running processes. Finish makes the loop flush every burst at once and call done when
 * idle; Abandon stops and joins the loop and says what never started.
 */
#include "cli/cli_runner.h"

#include <algorithm>
#include <utility>

#include "platform/shell.h"
#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {
namespace {

// How often running programs are looked at while some run.
constexpr std::chrono::milliseconds kPollEvery{20};

// "1 action was", "3 actions were".
std::u16string Count(std::size_t n, const char16_t* one, const char16_t* many) {
  return IntToU16(static_cast<long long>(n)) + u" " + (n == 1 ? one : many);
}

}  // namespace

void TPathBurst::Add(const std::u16string& path) {
  // A path already in the burst is ignored; paths_ keeps the order of first arrival.
  if (seen_.insert(path).second) paths_.push_back(path);
}

std::vector<std::u16string> TPathBurst::Take() {
  // Both sets are emptied, so a path may be added again to the next burst.
  seen_.clear();
  return std::exchange(paths_, {});
}

TActionRunner::TActionRunner(TRunnerSettings settings,
                             std::function<void(const std::u16string&)> say)
    : settings_(std::move(settings)), say_(std::move(say)) {
  thread_ = std::thread([this] { Loop(); });
}

TActionRunner::~TActionRunner() {
  Abandon();
}

void TActionRunner::Changed(const std::u16string& event, const std::u16string& fullPath) {
  const auto now = TClock::now();
  {
    const std::lock_guard lock(mutex_);
    // After Finish or Abandon, new changes are dropped.
    if (finishing_ || stopping_) return;
    // Actions only collect paths for events some action names; the command collects every listed
    // path.
    const bool acted = std::any_of(settings_.Actions.begin(), settings_.Actions.end(),
                                   [&](const TAction& a) { return a.Event == event; });
    if (acted) {
      TKindBurst& burst = kinds_[event];
      burst.Paths.Add(fullPath);
      // The due time moves with each change, so a burst fires after its last change: changes at 0
      // and 80 ms with a 100 ms quiet time are due at 180 ms.
      burst.Due = now + std::chrono::milliseconds(settings_.ActionsQuietMs);
    }
    if (!settings_.Command.empty()) {
      commandPaths_.Add(fullPath);
      commandDue_ = now + std::chrono::milliseconds(settings_.CommandQuietMs);
    }
  }
  woken_.notify_one();
}

void TActionRunner::Finish(std::function<void()> done) {
  {
    const std::lock_guard lock(mutex_);
    done_ = std::move(done);
    finishing_ = true;
  }
  woken_.notify_one();
}

void TActionRunner::Abandon() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_one();
  // A second call, as from the destructor after an explicit Abandon, finds the thread joined and
  // returns here.
  if (!thread_.joinable()) return;
  thread_.join();
  // The thread has ended: what is left is ours to say.
  CollectEnded();
  // Queued actions plus, for each burst, its paths times the actions for its event: 2 paths and 3
  // actions count 6.
  std::size_t actions = queue_.size();
  for (const auto& kind : kinds_) {
    const auto n = static_cast<std::size_t>(
        std::count_if(settings_.Actions.begin(), settings_.Actions.end(),
                      [&](const TAction& a) { return a.Event == kind.first; }));
    actions += n * kind.second.Paths.Size();
  }
  if (actions != 0) {
    say_(u"foldwatch-cli: stopped before " + Count(actions, u"action was", u"actions were") +
         u" started");
  }
  if (const std::size_t paths = commandPaths_.Size(); paths != 0) {
    say_(u"foldwatch-cli: stopped before the command was run for " +
         Count(paths, u"changed path", u"changed paths"));
  }
  // The command is not ended; only its process id is said.
  if (commandRun_.Running()) {
    say_(u"foldwatch-cli: the command still runs (process " + IntToU16(commandRun_.Id()) +
         u"); it is left running");
  }
}

bool TActionRunner::Idle() const {
  return kinds_.empty() && queue_.empty() && actionsRunning_.empty() && commandPaths_.Empty() &&
         !commandRun_.Running();
}

// Bursts whose quiet time has passed (all of them at the end) become queued actions: for each
// path in the order it came, the kind's actions in list order.
void TActionRunner::QueueDueBursts(TClock::time_point now) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    // While finishing, every burst is queued whatever its due time.
    if (!finishing_ && it->second.Due > now) {
      ++it;
      continue;
    }
    for (const auto& path : it->second.Paths.Take()) {
      for (const auto& action : settings_.Actions) {
        if (action.Event == it->first) queue_.emplace_back(action.File, path);
      }
    }
    it = kinds_.erase(it);
  }
}

void TActionRunner::CollectEnded() {
  int code = 0;
  // Actions' exit statuses are not reported; an action leaves the list once it has ended or no
  // longer runs.
  std::erase_if(actionsRunning_, [&](TProcess& p) { return p.Ended(code) || !p.Running(); });
  if (commandRun_.Ended(code) && code != 0) {
    say_(u"foldwatch-cli: the command ended with exit status " + IntToU16(code) +
         u"; watching goes on");
  }
}

void TActionRunner::StartCommandIfDue(std::unique_lock<std::mutex>& lock, TClock::time_point now) {
  // Only one command runs at a time; paths changed meanwhile wait in the burst for the next run.
  if (settings_.Command.empty() || commandRun_.Running() || commandPaths_.Empty()) return;
  if (!finishing_ && commandDue_ > now) return;
  std::string input;
  // Each path as UTF-8, ended by NUL with NulEnded, otherwise by a newline.
  for (const auto& path : commandPaths_.Take()) {
    AppendUtf16AsUtf8(path, input);
    input += settings_.NulEnded ? '\0' : '\n';
  }
  // The lock is let go while the process starts, so Changed is not held up.
  lock.unlock();
  TProcess run;
  const std::int32_t error = run.Start(settings_.Command, std::move(input));
  if (error != 0) {
    say_(u"foldwatch-cli: the command cannot be started: " + settings_.Command[0] + u": " +
         SystemErrorText(error));
  }
  lock.lock();
  commandRun_ = std::move(run);
}

void TActionRunner::StartQueuedActions(std::unique_lock<std::mutex>& lock) {
  // The lock is let go for each start, so stopping_ is checked again for every action.
  while (actionsRunning_.size() < settings_.MaxActions && !queue_.empty() && !stopping_) {
    const auto [file, path] = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    TProcess started;
    // An action whose start fails is not kept and not reported.
    const bool ok = ShellOpenWithParameter(file, path, started);
    lock.lock();
    if (ok) actionsRunning_.push_back(std::move(started));
  }
}

std::optional<TActionRunner::TClock::time_point> TActionRunner::NextWake(
    TClock::time_point now) const {
  std::optional<TClock::time_point> next;
  auto consider = [&](TClock::time_point t) {
    if (!next || t < *next) next = t;
  };
  for (const auto& [event, burst] : kinds_)
    consider(burst.Due);
  if (!commandPaths_.Empty() && !commandRun_.Running()) consider(commandDue_);
  // While anything runs, the loop polls every kPollEvery to see it end; with nothing due and
  // nothing running, the loop waits until notified.
  if (!actionsRunning_.empty() || commandRun_.Running()) consider(now + kPollEvery);
  return next;
}

void TActionRunner::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = TClock::now();
    // Ended processes are collected first, so their slots are free for the starts below.
    CollectEnded();
    QueueDueBursts(now);
    StartCommandIfDue(lock, now);
    StartQueuedActions(lock);
    if (stopping_) break;
    if (finishing_ && done_ && Idle()) {
      auto done = std::exchange(done_, {});
      // done runs without the lock, so Changed and Abandon on other threads are not held up; done_
      // is emptied first, so it runs once per Finish.
      lock.unlock();
      done();
      lock.lock();
      continue;
    }
    if (const auto next = NextWake(TClock::now())) {
      woken_.wait_until(lock, *next);
    } else {
      woken_.wait(lock);
    }
  }
}

}  // namespace fw
