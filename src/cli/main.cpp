// foldwatch-cli: Foldwatch without a window. Watches a folder, lists each change that passes
// the patterns (time, event, full path), appends it to the auto-save log and starts its actions,
// with exactly the change handling of the window.
#include <string>

#include "app/actions.h"
#include "app/app_globals.h"
#include "app/change_handler.h"
#include "app/list_export.h"
#include "cli/cli_options.h"
#include "i18n/language.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "platform/text.h"
#include "services/app_identity.h"
#include "watch/directory_watch.h"

namespace fw {
namespace {

void AppendJsonString(std::string& out, const std::u16string& text) {
  out += '"';
  std::string utf8 = Utf16ToUtf8(text);
  for (const char byte : utf8) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);  // names that are not UTF-8 keep their bytes
    }
  }
  out += '"';
}

// Lines go out in batches: whenever everything waiting has been handled, and when much waits.
class TOutput {
 public:
  void Line(std::string_view line) {
    buffer_ += line;
    buffer_ += ConsoleLineEnd();
    if (buffer_.size() > 1 << 16) Flush();
  }
  bool Flush() {
    if (buffer_.empty()) return ok_;
    ok_ = ok_ && WriteStdout(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  std::string buffer_;
  bool ok_ = true;
};

void Complain(const std::u16string& text) {
  std::string line = Utf16ToUtf8(text);
  line += ConsoleLineEnd();
  WriteStderr(line);
}

class TCliView final : public TChangeView {
 public:
  TCliView(TCliOptions& o, TOutput& out, std::vector<TAction> actions)
      : o_(o), out_(out), actions_(std::move(actions)) {}

  std::u16string FolderText() override { return o_.Folder; }
  bool Subdirectories() override { return o_.Subdirectories; }
  std::u16string IncludePatterns() override { return o_.Include; }
  void SetIncludePatterns(const std::u16string& patterns) override { o_.Include = patterns; }
  std::u16string ExcludePatterns() override { return o_.Exclude; }
  bool AutoSaveOn() override { return o_.LogFile.has_value(); }
  std::u16string AutoSaveFile() override { return o_.LogFile.value_or(u""); }
  void AddRow(const TChangeRow& row) override {
    line_.clear();
    const std::u16string event = EventTextOf(row.Action);
    if (o_.Json) {
      line_ += "{\"time\":";
      AppendJsonString(line_, row.Timestamp);
      line_ += ",\"event\":";
      AppendJsonString(line_, event);
      line_ += ",\"path\":";
      AppendJsonString(line_, row.FullPath);
      line_ += '}';
    } else {
      AppendTsvField(line_, row.Timestamp);
      line_ += '\t';
      AppendTsvField(line_, event);
      line_ += '\t';
      AppendTsvField(line_, row.FullPath);
    }
    out_.Line(line_);
  }
  void ExecuteActions(const std::u16string& event, const std::u16string& fullPath) override {
    fw::ExecuteActions(actions_, event, fullPath);
  }

 private:
  TCliOptions& o_;
  TOutput& out_;
  std::vector<TAction> actions_;
  std::string line_;
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

// The actions of --actions; false (said on standard error, with the exit status) when they
// cannot be had.
bool LoadActionsOption(const TCliOptions& o, std::vector<TAction>& actions, int& exitCode) {
  if (!o.ActionsFile) return true;
  if (!FileExists(*o.ActionsFile)) {
    Complain(u"foldwatch-cli: the actions file does not exist: " + *o.ActionsFile);
    exitCode = kExitUsage;
    return false;
  }
  try {
    actions = LoadActions(*o.ActionsFile);
  } catch (const Exception& e) {
    Complain(ShownExceptionText(e.Message()));
    exitCode = kExitStartFailed;
    return false;
  }
  return true;
}

// Watches until Ctrl+C, SIGTERM or the end of whoever reads our output.
int Watch(TCliOptions& o, std::vector<TAction> actions) {
  TMessageLoop loop;
  TOutput out;
  TCliView view(o, out, std::move(actions));
  TChangeHandler handler(view);
  TDirectoryWatch watch;
  watch.OnNotify = [&](TObject*, TWatchAction action, const std::u16string& name) {
    try {
      handler.Handle(action, name, watch.Directory());
    } catch (const Exception& e) {
      // A faulty pattern or an unwritable log: said, and watching goes on.
      out.Flush();
      Complain(ShownExceptionText(e.Message()));
    }
  };
  watch.OnError = [&](TObject*, std::int32_t code, const std::u16string& text) {
    out.Flush();
    Complain(u"Error with code " + IntToU16(code) + u" and description: " + text);
  };
  try {
    if (StartMonitoring(watch, view) == TStartOutcome::LogFolderNotWritable) {
      Complain(TranslateText(u"ERROR") + u": Cannot write to file: " + view.AutoSaveFile());
      return kExitStartFailed;
    }
  } catch (const Exception& e) {
    Complain(ShownExceptionText(e.Message()));
    return kExitStartFailed;
  }

  TStopSignalHandler stop(loop);
  loop.Run([&] {
    if (!out.Flush()) loop.Quit();  // nobody reads our output any more
  });
  watch.Stop();
  out.Flush();
  return kExitOk;
}

int Run(int argc, char** argv) {
  InitConsole();
  const TCliParse parsed = ParseCliArguments(CommandLineArguments(argc, argv));
  if (!parsed.error.empty()) {
    Complain(u"foldwatch-cli: " + parsed.error);
    Complain(u"Try 'foldwatch-cli --help'.");
    return kExitUsage;
  }
  TCliOptions o = parsed.options;
  InitAppIdentity(ProgramFilePath());
  if (o.Help) {
    WriteStdout(kCliUsage);
    return kExitOk;
  }
  if (o.Version) {
    WriteStdout(Utf16ToUtf8(AppProduct + u" " + AppVersion) + std::string(ConsoleLineEnd()));
    return kExitOk;
  }
  InitFieldSeparator();
  LoadLanguage();
  if (o.DateTimeFormat) CurrentDateTimeFormat = *o.DateTimeFormat;

  std::vector<TAction> actions;
  int exitCode = kExitOk;
  if (!LoadActionsOption(o, actions, exitCode)) return exitCode;
  return Watch(o, std::move(actions));
}

}  // namespace
}  // namespace fw

int main(int argc, char** argv) {
  return fw::Run(argc, argv);
}
