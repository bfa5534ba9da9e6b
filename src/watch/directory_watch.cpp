/*
 * Runs a folder watch for its owner. StartWatching first makes the delivery channel (a utility
 * window for stMessages, else a notify thread whose callbacks call the Fire methods), then hands
 * it to the worker thread; StopWatching ends them in the opposite order. Window messages reach
 * HandleWatchMessage, which frees the record or report each one carries. Every setter that changes
 * a watch setting restarts a running watch, and every start, stop or such change calls OnChange.
 */
#include "watch/directory_watch.h"

#include <memory>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"

namespace fw {
namespace {

// Each thread is waited for this long, so with stThreaded a Stop can wait up to 6000 ms: first the
// worker, then the notify thread.
constexpr int kThreadEndMs = 3000;

// Ends a thread within the limit and frees it; a thread that could not be ended is left to
// run on its own with its object (Linux never kills a thread).
template <class Thread>
void EndAndFree(Thread* thread) {
  // A thread still running after the wait keeps its object allocated, because it may still use it.
  if (thread->EndWithin(kThreadEndMs)) delete thread;
}

}  // namespace

TDirectoryWatch::TDirectoryWatch() = default;

TDirectoryWatch::~TDirectoryWatch() {
  Stop();
}

void TDirectoryWatch::Start() {
  if (FDirectory.empty()) throw Exception(u"Please specify a directory to watch");
  // Running only looks at FWatchThread, so a second Start neither makes a second worker nor calls
  // OnChange.
  if (Running()) return;
  StartWatching();
  // Reached only when StartWatching did not throw, so a failed start calls no OnChange.
  FireChange();
}

void TDirectoryWatch::Stop() {
  if (!Running()) return;
  StopWatching();
  FireChange();
}

void TDirectoryWatch::StartWatching() {
  if (FWatchThread != nullptr) return;
  if (FSignalType == stMessages) {
    FWndHandle = CreateUtilWindow({&TDirectoryWatch::HandleWatchMessage, this});
  } else {
    FNotifyThread = new TNotifyThread(
        [this](std::int32_t action, const std::u16string& name, std::uint8_t flags,
               const TChangeWho& who) { FireNotify(action, name, flags, who); },
        [this](std::int32_t code, const std::u16string& text) { FireError(code, text); },
        [this](const TWatchProgress& progress) { FireProgress(progress); });
  }
  // The channel already exists here, so every failure below must take it down before rethrowing.
  try {
    std::unique_ptr<TTreeRecovery> recovery;
    if (FKeepSnapshot) {
      recovery = std::make_unique<TTreeRecovery>(FDirectory, FWatchSubTree, BuildNotifyFilter());
      recovery->SetBaseline(std::move(FBaseline));
    }
    // A baseline serves one start only, and it is dropped unused when KeepSnapshot is off.
    FBaseline.reset();
    // The previous watch's snapshot is dropped here whether it was taken or not.
    FLastRecovery.reset();
    FWatchThread =
        new TDirWatchThread(FDirectory, FWndHandle, FBufferSize, BuildNotifyFilter(), FWatchSubTree,
                            FSignalType, FNotifyThread, std::move(recovery), FSource, FLeaveOut);
  } catch (...) {
    // Nothing may keep running when the worker could not be made.
    if (FSignalType == stThreaded) {
      FNotifyThread->SignalAbort();
      EndAndFree(FNotifyThread);
      FNotifyThread = nullptr;
    } else {
      DestroyUtilWindow(FWndHandle, &DiscardWatchMessage);
      FWndHandle = 0;
    }
    throw;
  }
}

std::unique_ptr<TTreeSnapshot> TDirectoryWatch::TakeLastSnapshot() {
  const std::unique_ptr<TTreeRecovery> recovery = std::move(FLastRecovery);
  return recovery ? recovery->TakeSnapshot() : nullptr;
}

void TDirectoryWatch::StopWatching() {
  if (FWatchThread == nullptr) return;
  // FWatchThread is cleared even when the worker outlives the wait, so Running turns false.
  TDirWatchThread* worker = FWatchThread;
  worker->SignalAbort();
  const bool workerEnded = worker->EndWithin(kThreadEndMs);
  FWatchThread = nullptr;
  if (workerEnded) {
    // When the worker did not end, its recovery is not taken and TakeLastSnapshot returns null.
    FLastRecovery = worker->TakeRecovery();
    delete worker;
  }
  // The worker has ended before its channel goes, so nothing is produced for a gone channel.
  if (FSignalType == stThreaded) {
    TNotifyThread* notify = FNotifyThread;
    FNotifyThread = nullptr;
    // The abort is signalled before the wait, or the wait would always run until the limit.
    notify->SignalAbort();
    // A worker left running may still queue on the notify thread: leave that one alive too.
    if (notify->EndWithin(kThreadEndMs) && workerEnded) delete notify;
  } else {
    // Messages not yet dispatched are not delivered; their records are released.
    DestroyUtilWindow(FWndHandle, &DiscardWatchMessage);
    FWndHandle = 0;
  }
}

void TDirectoryWatch::RestartWatching() {
  Stop();
  Start();
}

void TDirectoryWatch::AssignedWhileMaybeRunning() {
  // A running watch is restarted, so a changed setting that is changed while running calls
  // OnChange three times: at Stop, at Start and here.
  if (Running()) RestartWatching();
  FireChange();
}

void TDirectoryWatch::SetWatchSubTree(bool value) {
  if (value == FWatchSubTree) return;
  FWatchSubTree = value;
  AssignedWhileMaybeRunning();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions value) {
  if (value == FWatchOptions) return;
  FWatchOptions = value;
  AssignedWhileMaybeRunning();
}

void TDirectoryWatch::SetWatchActions(TWatchActions value) {
  if (value == FWatchActions) return;
  FWatchActions = value;
  AssignedWhileMaybeRunning();
}

void TDirectoryWatch::SetSignalType(TSignalType value) {
  if (Running()) {
    throw Exception(u"You cannot change signal type while the directory watch is running");
  }
  // OnChange is not called, because nothing restarts.
  FSignalType = value;
}

void TDirectoryWatch::SetDirectory(const std::u16string& value) {
  std::u16string folder = FolderOfTypedText(value);
  // Text naming the folder already watched, such as the same name in other letter case on Windows,
  // causes no restart.
  if (SameFolderText(folder, FDirectory)) return;
  FDirectory = std::move(folder);
  AssignedWhileMaybeRunning();
}

void TDirectoryWatch::FireChange() {
  if (OnChange) OnChange(this);
}

void TDirectoryWatch::FireNotify(std::int32_t Action, const std::u16string& FileName,
                                 std::uint8_t Flags, const TChangeWho& Who) {
  TWatchAction action = waAdded;
  // action is read only after ActionOfCode accepts the code, and changes whose action is not in
  // WatchActions are dropped too.
  if (!ActionOfCode(Action, action) || !FWatchActions.Has(action)) return;
  if (OnWatchChange) {
    OnWatchChange(this, TWatchChange{action, Flags, FileName, Who});
    return;
  }
  const bool inferred = (Flags & cfInferred) != 0;
  // A change found by rescanning goes to OnNotify when OnInferredNotify is unassigned.
  const TFileChangeNotifyEvent& handler =
      inferred && OnInferredNotify ? OnInferredNotify : OnNotify;
  if (handler) handler(this, action, FileName);
}

void TDirectoryWatch::FireError(std::int32_t code, const std::u16string& text) {
  if (OnError) OnError(this, code, text);
}

void TDirectoryWatch::FireProgress(const TWatchProgress& progress) {
  if (OnProgress) OnProgress(this, progress);
}

void TDirectoryWatch::HandleWatchMessage(void* self, TMessage& message) {
  // self is the this that StartWatching gave to CreateUtilWindow.
  auto* watch = static_cast<TDirectoryWatch*>(self);
  if (message.Msg != kMsgWatchError && message.Msg != kMsgWatchChange &&
      message.Msg != kMsgWatchProgress) {
    message.Result = DefaultUtilWindowResult(watch->FWndHandle, message);
    return;
  }
  if (message.Msg == kMsgWatchProgress) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the report's address.
    auto* report = reinterpret_cast<TWatchProgress*>(message.WParam);
    // The report is owned here and freed after FireProgress, even when the handler throws.
    const std::unique_ptr<TWatchProgress> progress(report);
    watch->FireProgress(*progress);
    return;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the message carries the record's address.
  auto* record = reinterpret_cast<PNotifyRecord>(message.WParam);
  // The record is released after the handler, also when the handler raises.
  struct Release {
    PNotifyRecord r;
    ~Release() { FreeNotifyRecord(r); }
  } release{record};
  if (message.Msg == kMsgWatchError) {
    // For an error the record's Code is the error code, and for a change it is the action code
    // that FireNotify maps.
    watch->FireError(record->Code, std::u16string(record->AMsg));
  } else {
    watch->FireNotify(record->Code, std::u16string(record->AMsg), record->Flags, record->Who);
  }
}

}  // namespace fw
