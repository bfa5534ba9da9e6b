// The update check: once per run, in the background, the program asks the maker's web service
// whether another version is offered, keeps its per-day bookkeeping in the update store, and
// tells the main window whether to announce a new version.
//
// Request (form fields, in order): cmd=check, appname, version, os, local, guid; first over
// https, then once over http when that fails. Reply: lines, of which line 1 <version>..</version>,
// line 2 <url>..</url> and line 6 <important>..</important> count; a reply beginning with
// "ERROR" is a refusal.
//
// Threads: the worker (TChecker) writes the results and sets CheckDone last (release); the GUI
// thread reads them only after it has seen CheckDone (acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/update_store.h"

namespace fw {

struct TCheckState {
  bool CheckStarted = false;  // GUI thread only
  std::atomic<bool> CheckDone{false};
  bool NewVersionFound = false;
  std::int32_t ShowUpdateValue = 0;
  std::u16string ReportedVersion;
  std::u16string DownloadURL;
  std::u16string CheckErrorText;
  bool CheckErrorFlag = false;
  // Opened by the check; stays open for the rest of the run (UpdateNotifications1Click).
  std::unique_ptr<TUpdateStore> UpdateStore;

  // Records a failure; a text that is empty after trimming is not recorded. Failures are kept
  // in memory only, oldest first, separated by two CRs.
  void AddCheckError(const std::u16string& Text);
  void ClearCheckErrors();
};

// The process's check state.
TCheckState& CheckState();
// Back to the start values (tests; never while a check runs).
void ResetCheckState(TCheckState& state);

// What the check needs from the program and the system. The functions default to the real
// ones; tests replace them.
struct TCheckContext {
  std::u16string Host;  // MakerServiceHost
  std::u16string AppDisplayName;
  std::u16string AppVersion;
  std::u16string StoreLocation;  // UpdateStoreLocation(AppCompany, AppProduct)
  int TimeoutMs = 10000;
  // Today's date as short-date text in the regional settings read at start-up ("3/15/2024");
  // the day's bookkeeping compares these texts.
  std::function<std::u16string()> TodayText;
  std::function<std::u16string()> MachineGuid;
  std::function<std::u16string()> LocaleCode;
  std::function<std::u16string()> OsDescription;
  // Shows the announcement (caption, text) and returns when the user has closed it. Called on
  // the worker thread. Not set: nothing is shown.
  std::function<void(const std::u16string&, const std::u16string&)> ShowAnnouncement;
};

// A context with the real system functions and the given texts.
TCheckContext DefaultCheckContext(const std::u16string& host, const std::u16string& storeLocation,
                                  std::function<std::u16string()> todayText);

// The whole check except setting CheckDone.
void RunUpdateCheck(TCheckState& state, const TCheckContext& context);

// The worker: runs one check and sets CheckDone as its very last step.
class TChecker final : public TThread {
 public:
  TChecker(TCheckState& state, TCheckContext context);

 protected:
  void Execute() override;

 private:
  TCheckState& state_;
  TCheckContext context_;
};

// Starts the process's one checker. The GUI thread calls ReleaseChecker once it has seen
// CheckDone; a checker still running when the program ends is cut off with the process.
void StartChecker(TCheckState& state, TCheckContext context);
void ReleaseChecker();

// The value of a one-line tag: "<tag>value</tag>" with the tag in lower case and nothing
// around it; empty otherwise. Nothing is trimmed.
std::u16string ExtractTagValue(const std::u16string& Line, const std::u16string& Tag);

// The download address as it is stored: each UTF-8 byte XORed with a running 16-bit key and
// written as two upper-case hex digits. UnscrambleText gives the empty text for anything that
// is not such text.
std::u16string ScrambleText(const std::u16string& Text);
std::u16string UnscrambleText(const std::u16string& Text);

// The lines of a reply, split at CR LF, CR or LF; an empty last line is not counted.
std::vector<std::u16string> SplitReplyLines(const std::u16string& text);

// Reads a 32-bit integer: leading spaces, an optional sign, then decimal digits, or hexadecimal
// digits after "$", "x" or "0x"; nothing after them.
bool TryStrToInt(const std::u16string& text, std::int32_t& value);

// The request's `local` value: the user's locale as "en-US"; "xx" when it cannot be formed.
std::u16string GetLocaleCode();

}  // namespace fw
