// The worker's loop and its recovery sequence against a scripted source: the same loop runs the
// system's sources, so what it does with a source's reads, losses, failures and end is checked
// here once for every source, on both systems. Each read of the scripted source takes one step
// of its script; the tree the recovery walks is a real folder.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/event.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "support/temp_tree.h"
#include "watch/change_source.h"
#include "watch/dir_watch_thread.h"
#include "watch/notify_thread.h"
#include "watch/tree_recovery.h"

namespace fw {
namespace {

using test::TempTree;

constexpr std::uint32_t kAll = 0x17F;

// One read of the scripted source.
struct TStep {
  enum TKind { Changes, Lost, Fail, Gone } kind = Changes;
  std::vector<std::pair<TWatchAction, std::u16string>> changes;
};

// The script, shared by the test and the source (which lives on the worker's thread).
struct TScript {
  std::mutex mutex;
  std::deque<TStep> steps;
  TEvent ready;  // set while steps wait
  int overlapReads = 1;
  bool readsAtOnce = true;

  void Push(TStep step) { PushAll({std::move(step)}); }
  // All at once: the worker never sees a part of them.
  void PushAll(std::vector<TStep> more) {
    {
      const std::lock_guard lock(mutex);
      for (TStep& step : more)
        steps.push_back(std::move(step));
    }
    ready.Set();
  }
};

class TScriptedSource final : public TChangeSource {
 public:
  TScriptedSource(TScript& script, TChangeSink& sink) : script_(script), sink_(sink) {}

  std::intptr_t WaitHandle() const override { return script_.ready.NativeHandle(); }
  bool Arm() override {
    if (!armed_) {
      sink_.ReportProgress(1, false);
      sink_.ReportProgress(3, true);  // held by the loop until the first walk is done
    }
    armed_ = true;
    return true;
  }
  bool Read() override {
    WaitForAnyEvent({&script_.ready}, 0);  // Linux keeps an event set until it is waited on
    TStep step;
    {
      const std::lock_guard lock(script_.mutex);
      if (script_.steps.empty()) return true;
      step = std::move(script_.steps.front());
      script_.steps.pop_front();
      if (!script_.steps.empty()) script_.ready.Set();
    }
    switch (step.kind) {
      case TStep::Changes: {
        TChangeBatch batch;
        for (const auto& [action, name] : step.changes)
          batch.Add(action, cfFile, name);
        sink_.Deliver(batch);
        return true;
      }
      case TStep::Lost:
        sink_.ReportError(u"lost", kErrorNotifyEnumDir);
        return true;
      case TStep::Fail:
        throw EOSError(5, u"the scripted read failed");
      case TStep::Gone:
        gone_ = true;
        sink_.ReportError(u"gone", 2);
        return true;
    }
    return true;
  }
  bool Gone() const override { return gone_; }
  int OverlapReads() const override { return script_.overlapReads; }
  bool ReadsAtOnce() const override { return script_.readsAtOnce; }

 private:
  TScript& script_;
  TChangeSink& sink_;
  bool armed_ = false;
  bool gone_ = false;
};

// What reached the owner, as lines: "+Added/f a" (found by rescanning, a file), "E1022 lost",
// "P3 complete".
class Owner {
 public:
  Owner()
      : notify_(new TNotifyThread(
            [this](std::int32_t code, const std::u16string& name, std::uint8_t flags) {
              static const char* const kNames[] = {"?",        "Added",      "Removed",
                                                   "Modified", "RenamedOld", "RenamedNew"};
              Add(std::string(flags & cfInferred ? "+" : "") + kNames[code] +
                  (flags & cfFolder ? "/d "
                   : flags & cfFile ? "/f "
                                    : " ") +
                  Utf16ToUtf8(name));
            },
            [this](std::int32_t code, const std::u16string& text) {
              Add("E" + std::to_string(code) + " " + Utf16ToUtf8(text));
            },
            [this](const TWatchProgress& p) {
              Add("P" + std::to_string(p.FoldersWatched) +
                  (p.Ended      ? " ended"
                   : p.Complete ? " complete"
                                : ""));
            })) {}
  ~Owner() {
    notify_->SignalAbort();
    notify_->WaitFor(10000);
    delete notify_;
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  TNotifyThread* Thread() { return notify_; }
  // Until `line` has come (and everything before it).
  bool WaitFor(const std::string& line) {
    for (int i = 0; i < 1000; ++i) {
      {
        const std::lock_guard lock(mutex_);
        for (const std::string& l : lines_)
          if (l == line) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> Lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string Text() {
    std::string all;
    for (const std::string& l : Lines())
      all += l + "\n";
    return all;
  }

 private:
  void Add(std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
  TNotifyThread* notify_;
};

class WatchLoop : public testing::Test {
 protected:
  void SetUp() override { TDirWatchThread::SetRetryDelaysForTesting(1, 5); }
  void TearDown() override {
    Stop();
    TDirWatchThread::SetRetryDelaysForTesting(50, 1000);
  }
  void Start(std::unique_ptr<TTreeSnapshot> baseline = nullptr) {
    auto recovery = std::make_unique<TTreeRecovery>(tree.RootText(), true, kAll);
    recovery->SetBaseline(std::move(baseline));
    worker = new TDirWatchThread(
        [this](TChangeSink& sink) { return std::make_unique<TScriptedSource>(script, sink); }, 0,
        kAll, stThreaded, owner.Thread(), std::move(recovery));
  }
  void Stop() {
    if (worker == nullptr) return;
    worker->SignalAbort();
    ASSERT_TRUE(worker->EndWithin(10000));
    delete worker;
    worker = nullptr;
  }
  static TStep Changes(std::vector<std::pair<TWatchAction, std::u16string>> changes) {
    return {TStep::Changes, std::move(changes)};
  }

  TempTree tree;
  TScript script;
  Owner owner;
  TDirWatchThread* worker = nullptr;
};

// Ready is said once the first walk is done, after what changed since an earlier run, and the
// changes of the source follow with their flags.
TEST_F(WatchLoop, ReadyComesAfterWhatChangedSinceTheLastRunAndChangesFollow) {
  tree.Write("kept");
  tree.Write("old");
  auto baseline = std::make_unique<TTreeSnapshot>();
  {
    TTreeReader reader(tree.RootText());
    ASSERT_TRUE(WalkTree(reader, true, *baseline, nullptr));
  }
  tree.Remove("old");
  tree.MakeDir("made");
  Start(std::move(baseline));
  ASSERT_TRUE(owner.WaitFor("P3 complete")) << owner.Text();
  script.Push(Changes({{waAdded, u"x"}}));
  ASSERT_TRUE(owner.WaitFor("Added/f x")) << owner.Text();
  EXPECT_EQ(owner.Lines(), (std::vector<std::string>{"P1", "+Removed/f old", "+Added/d made",
                                                     "P3 complete", "Added/f x"}));
}

// Lost changes are found by walking again, once: a repeat of what the comparison found, in the
// reads that may still carry it, is dropped; after them a change of the same name is listed.
// Both kinds of source: a read at once after the walk (inotify), two reads that wait (Windows).
TEST_F(WatchLoop, LostChangesAreFoundOnceWhateverTheSourcesOverlap) {
  for (const auto& [reads, atOnce] : {std::pair{1, true}, std::pair{2, false}}) {
    SCOPED_TRACE(std::to_string(reads) + (atOnce ? " at once" : " waiting"));
    Stop();
    owner.Clear();
    script.overlapReads = reads;
    script.readsAtOnce = atOnce;
    Start();
    ASSERT_TRUE(owner.WaitFor("P3 complete")) << owner.Text();
    const std::string name = "lost" + std::to_string(reads);
    tree.Write(name);
    // The system's late report of it comes in the last read that may repeat the walk.
    std::vector<TStep> steps{{TStep::Lost, {}}};
    for (int i = 1; i < reads; ++i)
      steps.push_back(Changes({}));
    steps.push_back(Changes({{waAdded, Utf8ToUtf16(name)}}));
    steps.push_back(Changes({{waModified, Utf8ToUtf16(name)}}));
    script.PushAll(std::move(steps));
    ASSERT_TRUE(owner.WaitFor("Modified/f " + name)) << owner.Text();
    EXPECT_EQ(owner.Lines(), (std::vector<std::string>{"P1", "P3 complete", "E1022 lost",
                                                       "+Added/f " + name, "Modified/f " + name}));
  }
}

// A read that keeps failing is reported once, and the loop goes on reading; a source whose
// folder is gone ends the watch (after its error) and the worker still ends at once when asked.
TEST_F(WatchLoop, FailuresAreReportedOnceAndAGoneFolderEndsTheWatch) {
  Start();
  ASSERT_TRUE(owner.WaitFor("P3 complete")) << owner.Text();
  for (int i = 0; i < 3; ++i)
    script.Push({TStep::Fail, {}});
  script.Push(Changes({{waRemoved, u"r"}}));
  script.Push({TStep::Gone, {}});
  script.Push(Changes({{waAdded, u"never"}}));
  ASSERT_TRUE(owner.WaitFor("P0 ended")) << owner.Text();
  Stop();
  const auto lines = owner.Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"E5 the scripted read failed", "Removed/f r", "E2 gone",
                                      "P0 ended"}))
      << owner.Text();
}

}  // namespace
}  // namespace fw
