// foldwatch-cli: Foldwatch without a window. Watches folders, lists each change that passes
// the patterns (time, event, full path), appends it to the auto-save log and starts its actions,
// with exactly the change handling of the window.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/app_globals.h"
#include "app/change_handler.h"
#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "app/list_export.h"
#include "app/pattern_list.h"
#include "app/snapshot_cache.h"
#include "app/watch_session.h"
#include "cli/cli_journal.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "cli/cli_runner.h"
#include "cli/publisher.h"
#include "i18n/language.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/locale_info.h"
#include "platform/message_loop.h"
#include "platform/process.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "services/app_identity.h"
#include "watch/directory_watch.h"

namespace fw {
namespace {

// Lines go out in batches: whenever everything waiting has been handled, and when much waits.
// Each ends with the console's line end, or with NUL for records (--null).
class TOutput {
 public:
  explicit TOutput(bool nulEnded)
      : end_(nulEnded ? std::string(1, '\0') : std::string(ConsoleLineEnd())) {}
  void Line(std::string_view line) {
    buffer_ += line;
    buffer_ += end_;
    if (buffer_.size() > 1 << 16) Flush();
  }
  bool Flush() {
    if (BeforeWrite) BeforeWrite();
    if (buffer_.empty() || !ok_) return ok_;
    ok_ = WriteStdout(buffer_);
    if (!ok_) error_ = GetLastErrorCode();
    buffer_.clear();
    return ok_;
  }
  // The system's error of the write that failed (0 while none has).
  std::int32_t Error() const { return error_; }
  // Done first at each Flush, whether or not lines wait (--publish keeps their changes first).
  std::function<void()> BeforeWrite;

 private:
  std::string end_;
  std::string buffer_;
  bool ok_ = true;
  std::int32_t error_ = 0;
};

// Whether standard error is the journal (the user service): looked at once, at the start.
bool g_journal = false;

// Every line on standard error goes out here, marked for the journal as what it is.
void Say(const std::u16string& text, TSeverity severity) {
  WriteStderr(StandardErrorText(text, severity, g_journal));
}
void Complain(const std::u16string& text) {
  Say(text, TSeverity::Error);
}
void Warn(const std::u16string& text) {
  Say(text, TSeverity::Warning);
}

// Where the listed changes go besides standard output: the journal, with fields (--journal, or
// by itself when standard output is the journal, which then gets them only that way).
struct TJournalUse {
  bool Send = false;
  bool AlsoStdout = true;
};

TJournalUse JournalUseOf(const TCliOptions& o) {
  if (!JournalAvailable() || !JournalRunning()) return {};
  const bool stdoutIsJournal = StandardOutputIsJournal();
  return {o.Journal || stdoutIsJournal, !stdoutIsJournal};
}

class TCliView final : public TChangeView {
 public:
  TCliView(TCliOptions& o, TOutput& out, std::vector<TAction> actions, TActionRunner* runner)
      : o_(o),
        out_(out),
        actions_(std::move(actions)),
        runner_(runner),
        journal_(JournalUseOf(o)) {}

  std::u16string FolderText() override { return o_.Folder; }
  bool Subdirectories() override { return o_.Subdirectories; }
  std::vector<TWatchRoot> MoreFolders() override {
    std::vector<TWatchRoot> roots;
    for (const std::u16string& folder : o_.MoreFolders)
      roots.push_back({folder, o_.Subdirectories});
    return roots;
  }
  std::u16string IncludePatterns() override { return o_.Include; }
  void SetIncludePatterns(const std::u16string& patterns) override { o_.Include = patterns; }
  std::u16string ExcludePatterns() override { return o_.Exclude; }
  bool AutoSaveOn() override { return o_.LogFile.has_value(); }
  std::u16string AutoSaveFile() override { return o_.LogFile.value_or(u""); }
  bool ListsEvent(TWatchAction action) override { return o_.Events.Has(action); }
  void AddRow(const TChangeRow& row) override {
    // Kept for the broker first: a change on standard output is never one that is lost. Its
    // lines are written in batches, and the spool with them (TOutput::BeforeWrite); the journal
    // and the log get each change at once, and so does the spool then.
    if (publisher_ != nullptr) {
      Publish(row);
      if (journal_.Send || o_.LogFile) publisher_->Flush();
    }
    line_.clear();
    AppendChangeLine(line_, row,
                     o_.Json   ? TLineFormat::Json
                     : o_.Null ? TLineFormat::Null
                               : TLineFormat::Tsv,
                     o_.Time, o_.Kinds, o_.Who);
    const bool sent = journal_.Send && SendToJournal(row);
    if (journal_.AlsoStdout || !sent) out_.Line(line_);
    ++listed_;
  }
  void ExecuteActions(const std::u16string& event, const std::u16string& fullPath) override {
    // Starting a program can take a while (a second under a loaded Wine); the lines listed so
    // far go out first, so a reader never waits for them behind a queue of actions, and a
    // held program (--exec) that writes to our output writes after them.
    if (!actions_.empty() || runner_ != nullptr) out_.Flush();
    fw::ExecuteActions(actions_, event, fullPath);
    if (runner_ != nullptr) runner_->Changed(event, fullPath);
  }
  // How many changes were listed so far.
  long long Listed() const { return listed_; }
  // Changes published are written to the spool before their lines are written.
  void SetPublisher(TPublisher* publisher) {
    publisher_ = publisher;
    out_.BeforeWrite = [publisher] { publisher->Flush(); };
  }

  // A row that the publisher recovered after a gap, as --json writes it, when the patterns and
  // --event list it. On the publisher's thread: it reads only what is fixed once watching starts.
  std::optional<std::string> RecoveredJson(TWatchAction action, const std::u16string& fullPath,
                                           const std::u16string& root, TEntryKind kind) {
    // The name relative to the root, as the watch reports it (JoinFullPath's other half).
    if (root.empty()) return std::nullopt;
    const std::size_t skip = root.size() + (IsPathDelimiter(root.back()) ? 0 : 1);
    if (fullPath.size() <= skip) return std::nullopt;
    try {
      if (!ListsChange(*this, recoveryMatcher_, action,
                       std::u16string_view(fullPath).substr(skip))) {
        return std::nullopt;
      }
    } catch (const EMaskError&) {
      return std::nullopt;  // checked at the start: not met here
    }
    TChangeRow row;
    row.Time = LocalTimeNow();
    row.Timestamp = FormatDateTime(CurrentDateTimeFormat, row.Time, recoveryFormat_);
    row.Action = action;
    row.FullPath = fullPath;
    row.Inferred = true;
    row.Kind = kind;
    row.Root = root;
    std::string json;
    AppendChangeLine(json, row, TLineFormat::Json, o_.Time, o_.Kinds);
    return json;
  }

 private:
  void Publish(const TChangeRow& row) {
    json_.clear();
    AppendChangeLine(json_, row, TLineFormat::Json, o_.Time, o_.Kinds);
    const std::string timeIso = IsoTime(row.Time);
    publisher_->Publish({json_, timeIso, row.Action, row.FullPath,
                         row.Root.empty() ? std::u16string_view(o_.Folder) : row.Root, row.Kind});
  }

  TCliOptions& o_;
  TOutput& out_;
  std::vector<TAction> actions_;  // started as their change is listed
  TActionRunner* runner_;         // the programs held in check, or null
  std::string line_;
  std::string json_;
  long long listed_ = 0;
  TPublisher* publisher_ = nullptr;  // --publish, or null
  TPatternMatcher recoveryMatcher_;  // the publisher's thread's
  const TFormatSettings recoveryFormat_ = UserFormatSettings();
  TJournalUse journal_;
  bool journal_failing_ = false;  // said once until an entry goes through again

  // The row's entry; a failure is said once (until an entry goes through again), and the line
  // then goes to standard output, so nothing is lost.
  bool SendToJournal(const TChangeRow& row) {
    int error = 0;
    const bool sent = SendJournalEntry(
        JournalFields(row, row.Root.empty() ? o_.Folder : std::u16string(row.Root), line_, o_.Who),
        error);
    if (!sent && !journal_failing_) {
      out_.Flush();
      Warn(u"foldwatch-cli: cannot send to the journal: " + SystemErrorText(error));
    }
    journal_failing_ = !sent;
    return sent;
  }
};

// --timeout: ends the loop when nothing was listed for a while. The clock starts when every
// folder is watched (Arm) and starts again with each listed change (Restart). A change is
// handled with the clock held (Hold), so that a time-out is never declared while a change is
// being listed, and after one nothing more is listed.
class TIdleTimeout {
 public:
  using TClock = std::chrono::steady_clock;
  TIdleTimeout(TMessageLoop& loop, std::chrono::milliseconds span) : loop_(loop), span_(span) {}
  ~TIdleTimeout() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  TIdleTimeout(const TIdleTimeout&) = delete;
  TIdleTimeout& operator=(const TIdleTimeout&) = delete;

  void Arm() {
    const std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = TClock::now() + span_;
    if (!thread_.joinable()) thread_ = std::thread([this] { Wait(); });
  }
  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(mutex_); }
  // With the clock held:
  bool Expired() const { return expired_; }
  void Restart() {
    if (thread_.joinable()) deadline_ = TClock::now() + span_;
  }

 private:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      // A restart moves the deadline on; the wait then simply goes on to the new one.
      woken_.wait_until(lock, deadline_);
      if (!stopping_ && TClock::now() >= deadline_) {
        expired_ = true;
        loop_.Quit();
        return;
      }
    }
  }

  TMessageLoop& loop_;
  const std::chrono::milliseconds span_;
  std::mutex mutex_;
  std::condition_variable woken_;
  TClock::time_point deadline_{};
  bool expired_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;  // also: standard output could not be written
constexpr int kExitUsage = 2;        // the command line, or a file or pattern it names
constexpr int kExitFolderGone = 3;   // the watched folder was deleted, moved away or unmounted
constexpr int kExitTimedOut = 4;     // --timeout: nothing was listed for that long

// Says that standard output failed; the exit status that goes with it. A reader that went away
// (head -n1) is the normal end of a pipeline: nothing is said, and the status is 0.
int OutputFailed(std::int32_t code) {
  if (IsReaderGone(code)) return kExitOk;
  Complain(u"foldwatch-cli: cannot write to standard output: " + SystemErrorText(code));
  return kExitStartFailed;
}

int WriteOrFail(std::string_view text) {
  return WriteStdout(text) ? kExitOk : OutputFailed(GetLastErrorCode());
}

// The actions of --actions; false (said on standard error) when the file is missing, is not a
// regular file of a sensible size, cannot be read, or has lines that are not actions.
bool LoadActionsOption(const TCliOptions& o, std::vector<TAction>& actions) {
  if (!o.ActionsFile) return true;
  const std::u16string& path = *o.ActionsFile;
  const TPathKind kind = PathKind(path);
  if (kind != TPathKind::File) {
    Complain(u"foldwatch-cli: the actions file " +
             std::u16string(kind == TPathKind::None     ? u"does not exist"
                            : kind == TPathKind::Folder ? u"is a folder"
                                                        : u"is not a regular file") +
             u": " + path);
    return false;
  }
  try {
    TActionsFile file = LoadActions(path);
    for (const auto& problem : file.Problems)
      Complain(u"foldwatch-cli: " + path + u", " + problem.Text);
    if (!file.Problems.empty()) return false;
    actions = std::move(file.Actions);
  } catch (const Exception& e) {
    Complain(u"foldwatch-cli: the actions file cannot be read: " + e.Message());
    return false;
  }
  return true;
}

// --journal: false (said) where this build has no journal; where no journal runs, said once, and
// the changes go to standard output only.
bool CheckJournalOption(const TCliOptions& o) {
  if (!o.Journal) return true;
  if (!JournalAvailable()) {
    Complain(u"foldwatch-cli: --journal is not available in this build");
    return false;
  }
  if (!JournalRunning()) {
    Warn(
        u"foldwatch-cli: --journal: no journal is running here; the changes go to standard "
        u"output only");
  }
  return true;
}

// Every mask of --include and --exclude, checked before watching: a faulty one would otherwise
// be found only by the first change that reaches it. False (said) for a faulty one.
bool CheckPatterns(const TCliOptions& o) {
  try {
    for (const std::u16string* list : {&o.Include, &o.Exclude}) {
      for (const auto& mask : SplitPatternList(*list))
        TFileMask{mask};
    }
  } catch (const EMaskError& e) {
    Complain(u"foldwatch-cli: " + ShownExceptionText(e.Message()));
    return false;
  }
  return true;
}

// Each reported change goes through the session's change handler in Guard; then --once and
// --timeout see whether it was listed.
class TListing {
 public:
  TListing(const TCliOptions& o, TCliView& view, TOutput& out, TMessageLoop& loop)
      : o_(o), view_(view), out_(out), loop_(loop) {
    if (o.TimeoutMs) timeout_.emplace(loop, std::chrono::milliseconds(*o.TimeoutMs));
  }

  void Guard(const std::function<void()>& handle) {
    std::unique_lock<std::mutex> held;
    if (timeout_) held = timeout_->Hold();
    if (ended_ || TimedOut()) return;
    const long long listedBefore = view_.Listed();
    try {
      handle();
    } catch (const Exception& e) {
      // A faulty pattern or an unwritable log: said, and watching goes on.
      out_.Flush();
      Complain(ShownExceptionText(e.Message()));
    }
    if (view_.Listed() == listedBefore) return;
    if (timeout_) timeout_->Restart();
    if (o_.Once) {
      // Written, logged and its actions started: nothing after it is listed.
      ended_ = true;
      loop_.Quit();
    }
  }
  // Every folder is watched: --timeout counts from now.
  void Ready() {
    if (timeout_) timeout_->Arm();
  }
  bool TimedOut() const { return timeout_ && timeout_->Expired(); }
  bool OnceDone() const { return ended_; }

 private:
  const TCliOptions& o_;
  TCliView& view_;
  TOutput& out_;
  TMessageLoop& loop_;
  std::optional<TIdleTimeout> timeout_;
  bool ended_ = false;  // --once listed its change
};

// The folders of the command line, the first one first.
std::vector<std::u16string*> FoldersOf(TCliOptions& o) {
  std::vector<std::u16string*> folders{&o.Folder};
  for (std::u16string& folder : o.MoreFolders)
    folders.push_back(&folder);
  return folders;
}

// Whether the actions are held in check (--debounce above 0, --max-actions) rather than started
// as their change is listed.
bool ActionsHeld(const TCliOptions& o) {
  return o.MaxActions || o.DebounceMs.value_or(0) > 0;
}

// The programs held in check, or none when every action starts as its change is listed.
std::unique_ptr<TActionRunner> MakeRunner(const TCliOptions& o, std::vector<TAction>& actions) {
  TRunnerSettings settings;
  if (ActionsHeld(o)) settings.Actions = std::exchange(actions, {});
  settings.ActionsQuietMs = o.DebounceMs.value_or(0);
  const unsigned cores = std::thread::hardware_concurrency();
  settings.MaxActions = static_cast<std::size_t>(o.MaxActions.value_or(cores == 0 ? 1 : cores));
  settings.Command = o.Exec;
  settings.CommandQuietMs = o.DebounceMs.value_or(kExecQuietMs);
  settings.NulEnded = o.Null;
  if (settings.Actions.empty() && settings.Command.empty()) return nullptr;
  return std::make_unique<TActionRunner>(std::move(settings), Complain);
}

// The end of the held programs. After an end that a script waits for (--once, --timeout, the
// folder gone) what waits is started at once and its programs are waited for, until they end or
// a stop signal comes; after a stop, nothing more starts. Either way what is left is said and
// programs still running are left running.
void EndRunner(TActionRunner& runner, TMessageLoop& loop, bool awaited) {
  if (awaited) {
    runner.Finish([&loop] { loop.Quit(); });
    loop.Run();
  }
  runner.Abandon();
}

// --publish: checks what it names and starts publishing for the view; false (said) when it
// cannot start. Nothing to do without --publish.
bool StartPublishing(const TCliOptions& o, TCliView& view, std::unique_ptr<TPublisher>& out) {
  if (!o.Publish) return true;
  TPublishSettings settings;
  std::u16string error;
  settings.Target = ParsePublishUrl(*o.Publish, error).value_or(TPublishTarget{});
  settings.Cafile = o.PublishCafile.value_or(u"");
  settings.PasswordFile = o.PublishPasswordFile.value_or(u"");
  settings.SpoolDir = o.PublishSpool.value_or(u"");
  settings.SpoolMax = o.PublishSpoolMax.value_or(kDefaultSpoolMax);
  settings.Folders = {o.Folder};
  settings.Folders.insert(settings.Folders.end(), o.MoreFolders.begin(), o.MoreFolders.end());
  settings.Version = AppProduct + u" " + AppVersion;
  settings.Subdirectories = o.Subdirectories;
  settings.RecoveredJson = [&view](TWatchAction action, const std::u16string& fullPath,
                                   const std::u16string& root, TEntryKind kind) {
    return view.RecoveredJson(action, fullPath, root, kind);
  };
  auto publisher = StartPublisher(
      settings,
      [](const std::u16string& text, bool bad) {
        Say(text, bad ? TSeverity::Error : TSeverity::Info);
      },
      error);
  if (!publisher) {
    Complain(u"foldwatch-cli: " + error);
    return false;
  }
  view.SetPublisher(publisher.get());
  out = std::move(publisher);
  return true;
}

// The watch's own settings from the command line: the patterns are fixed for the run, so a
// folder they leave out whole is not watched at all; the source asked for.
void SetUpWatch(TDirectoryWatch& watch, const TCliOptions& o) {
  if (auto leftOut = FoldersLeftOutBy(o.Include, o.Exclude)) {
    watch.SetLeaveOut([leftOut = std::move(leftOut)](std::string_view relative) {
      std::u16string name;
      AppendUtf8AsUtf16(relative, name);
      return leftOut(name);
    });
  }
  watch.SetSource(o.Backend);
}

// What the folders' progress says: the ready line once every folder is watched, and the end
// once every folder is gone.
class TProgressReport {
 public:
  TProgressReport(const TCliOptions& o, TOutput& out, TMessageLoop& loop, TListing& listing)
      : o_(o), out_(out), loop_(loop), listing_(listing) {}

  void Report(const TWatchSetProgress& progress) {
    if (progress.Total.Ended) {
      // Nothing more can come: ending lets a service manager start us again once the folder
      // is back (the error before this said what happened to it).
      out_.Flush();
      Complain(std::u16string(progress.Roots > 1 ? u"foldwatch-cli: every watched folder is gone"
                                                 : u"foldwatch-cli: the watched folder is gone") +
               u"; ending with exit status " + IntToU16(kExitFolderGone));
      gone_ = true;
      loop_.Quit();
      return;
    }
    // Which source watches a tree, and why (auto: a large tree is watched with fanotify).
    if (!progress.Total.Note.empty() && !o_.Quiet) {
      out_.Flush();
      Say(u"foldwatch-cli: " + progress.Total.Note, TSeverity::Info);
    }
    // Said once: later reports only update the count of folders watched.
    if (!progress.Total.Complete || readySaid_) return;
    readySaid_ = true;
    if (!o_.Quiet) {
      out_.Flush();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - started_)
                          .count();
      Say(ReadyLine(progress.Total, progress.AnySubtree, static_cast<long long>(ms),
                    static_cast<std::int64_t>(progress.Roots)),
          TSeverity::Info);
    }
    listing_.Ready();
  }
  // Every watched folder is gone.
  bool Gone() const { return gone_; }

 private:
  const TCliOptions& o_;
  TOutput& out_;
  TMessageLoop& loop_;
  TListing& listing_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool gone_ = false;
  bool readySaid_ = false;
};

// Starts the session, saying what its start found (a snapshot that could not be read, folders
// that overlap) and why it failed; the exit status of a failure, or nothing once it runs.
std::optional<int> StartSession(TWatchSession& session, TCliView& view,
                                const std::u16string& cacheFolder) {
  std::u16string problem;
  try {
    const TStartOutcome outcome = session.Start(cacheFolder, problem);
    if (!problem.empty()) Warn(problem);
    for (const std::u16string& overlap : session.Watches().Overlaps())
      Warn(u"foldwatch-cli: " + overlap);
    if (outcome == TStartOutcome::LogFolderNotWritable) {
      Complain(TranslateText(u"ERROR") + u": Cannot write to file: " + view.AutoSaveFile());
      return kExitStartFailed;
    }
  } catch (const Exception& e) {
    if (!problem.empty()) Warn(problem);
    Complain(ShownExceptionText(e.Message()));
    return kExitStartFailed;
  }
  return std::nullopt;
}

// Watches until Ctrl+C, SIGTERM, the end of whoever reads our output, the end of every watched
// folder, the first listed change (--once) or a time without one (--timeout).
int Watch(TCliOptions& o, std::vector<TAction> actions) {
  TMessageLoop loop;
  TOutput out(o.Null);
  const std::unique_ptr<TActionRunner> runner = MakeRunner(o, actions);
  TCliView view(o, out, std::move(actions), runner.get());
  TListing listing(o, view, out, loop);
  TWatchSession session(view, [&](const std::function<void()>& handle) { listing.Guard(handle); });
  TWatchSet& watches = session.Watches();
  SetUpWatch(session.Watch(), o);
  watches.OnError = [&](std::size_t, std::int32_t code, const std::u16string& text) {
    out.Flush();
    Complain(u"Error with code " + IntToU16(code) + u" and description: " + text);
  };
  watches.OnRootEnded = [&](std::size_t root) {
    out.Flush();
    Complain(u"foldwatch-cli: the watched folder " + watches.RootFolder(root) +
             u" is gone; the other folders are still watched");
  };
  TProgressReport progress(o, out, loop, listing);
  watches.OnProgress = [&](const TWatchSetProgress& p) { progress.Report(p); };
  // Every path listed is a full path, also for a relative folder such as ".".
  for (std::u16string* folder : FoldersOf(o)) {
    if (const std::u16string typed = FolderOfTypedText(*folder); !typed.empty()) {
      *folder = ExpandFileName(typed);
    }
  }
  // Stopped (said "offline", the rest kept in its spool) when Watch returns.
  std::unique_ptr<TPublisher> publisher;
  if (!StartPublishing(o, view, publisher)) return kExitUsage;
  // The snapshots of the last run of these folders, when asked for: what changed since is
  // listed first.
  const std::u16string cacheFolder = o.SinceLastRun ? SnapshotCacheFolder() : std::u16string();
  if (const std::optional<int> failed = StartSession(session, view, cacheFolder)) return *failed;

  TStopSignalHandler stop(loop);
  loop.Run([&] {
    if (!out.Flush()) loop.Quit();  // standard output is gone or full
  });
  if (const std::u16string kept = session.Stop(cacheFolder); !kept.empty()) Warn(kept);
  const bool flushed = out.Flush();
  const bool gone = progress.Gone();
  if (runner) {
    EndRunner(*runner, loop, flushed && (listing.OnceDone() || listing.TimedOut() || gone));
  }
  if (!flushed) return OutputFailed(out.Error());
  if (gone) return kExitFolderGone;
  if (listing.TimedOut()) return kExitTimedOut;
  return kExitOk;
}

int Run(int argc, char** argv) {
  InitConsole();
  g_journal = StandardErrorIsJournal();
  const TCliParse parsed = ParseCliArguments(CommandLineArguments(argc, argv));
  if (!parsed.error.empty()) {
    Complain(u"foldwatch-cli: " + parsed.error);
    Complain(u"Try 'foldwatch-cli --help'.");
    return kExitUsage;
  }
  TCliOptions o = parsed.options;
  InitAppIdentity(ProgramFilePath());
  if (o.Help) return WriteOrFail(kCliUsage);
  if (o.Version) {
    return WriteOrFail(Utf16ToUtf8(AppProduct + u" " + AppVersion) + std::string(ConsoleLineEnd()));
  }
  InitFieldSeparator();
  LoadLanguage();
  if (o.DateTimeFormat) CurrentDateTimeFormat = *o.DateTimeFormat;

  std::vector<TAction> actions;
  if (!CheckJournalOption(o) || !CheckPatterns(o) || !LoadActionsOption(o, actions)) {
    return kExitUsage;
  }
  if (!o.Exec.empty() && FindProgram(o.Exec[0]).empty()) {
    Complain(
        u"foldwatch-cli: the command of --exec is not found: " + o.Exec[0] +
        (o.Exec[0].find_first_of(u"/\\") == std::u16string::npos ? u" (looked up in PATH)" : u""));
    return kExitUsage;
  }
  if (o.Who && o.Backend != TSourceKind::Fanotify) {
    Warn(o.Backend == TSourceKind::Auto
             ? u"foldwatch-cli: --who: only the fanotify source (--backend fanotify, or auto on "
               u"a tree it hands to fanotify) knows which process made a change; elsewhere the "
               u"pid and process stay empty"
             : u"foldwatch-cli: --who: only the fanotify source (--backend fanotify) knows which "
               u"process made a change; the pid and process stay empty");
  }
  return Watch(o, std::move(actions));
}

}  // namespace
}  // namespace fw

int main(int argc, char** argv) {
  return fw::Run(argc, argv);
}
