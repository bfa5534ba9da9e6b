// foldwatch-cli: Foldwatch without a window. Watches a folder, lists each change that passes
// the patterns (time, event, full path), appends it to the auto-save log and starts its actions,
// with exactly the change handling of the window.
#include <string>

#include "app/actions.h"
#include "app/app_globals.h"
#include "app/auto_save.h"
#include "app/change_handler.h"
#include "cli/cli_options.h"
#include "i18n/language.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/message_loop.h"
#include "platform/text.h"
#include "watch/directory_watch.h"

namespace fw {
namespace {

void AppendJsonString(std::string& out, const std::u16string& text) {
  out += '"';
  std::string utf8 = Utf16ToUtf8(text);
  for (unsigned char c : utf8) {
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
  TCliView(const TCliOptions& o, TOutput& out, std::vector<TAction> actions)
      : o_(o), out_(out), actions_(std::move(actions)) {}

  std::u16string FolderText() override { return o_.Folder; }
  std::u16string IncludePatterns() override { return o_.Include; }
  std::u16string ExcludePatterns() override { return o_.Exclude; }
  bool AutoSaveOn() override { return o_.LogFile.has_value(); }
  std::u16string AutoSaveFile() override { return o_.LogFile.value_or(u""); }
  void AddRow(const TChangeRow& row) override {
    line_.clear();
    if (o_.Json) {
      line_ += "{\"time\":";
      AppendJsonString(line_, row.Timestamp);
      line_ += ",\"event\":";
      AppendJsonString(line_, row.Event);
      line_ += ",\"path\":";
      AppendJsonString(line_, row.FullPath);
      line_ += '}';
    } else {
      AppendUtf16AsUtf8(row.Timestamp, line_);
      line_ += '\t';
      AppendUtf16AsUtf8(row.Event, line_);
      line_ += '\t';
      AppendUtf16AsUtf8(row.FullPath, line_);
    }
    out_.Line(line_);
  }
  void ExecuteActions(const std::u16string& event, const std::u16string& fullPath) override {
    fw::ExecuteActions(actions_, event, fullPath);
  }

 private:
  const TCliOptions& o_;
  TOutput& out_;
  std::vector<TAction> actions_;
  std::string line_;
};

int Run(int argc, char** argv) {
  InitConsole();
  const TCliParse parsed = ParseCliArguments(CommandLineArguments(argc, argv));
  if (!parsed.error.empty()) {
    Complain(u"foldwatch-cli: " + parsed.error);
    Complain(u"Try 'foldwatch-cli --help'.");
    return 2;
  }
  TCliOptions o = parsed.options;
  InitAppIdentity(ProgramFilePath());
  if (o.Help) {
    WriteStdout(kCliUsage);
    return 0;
  }
  if (o.Version) {
    WriteStdout(Utf16ToUtf8(AppProduct + u" " + AppVersion) + std::string(ConsoleLineEnd()));
    return 0;
  }
  InitFieldSeparator();
  LoadLanguage();
  if (o.DateTimeFormat) CurrentDateTimeFormat = *o.DateTimeFormat;

  std::vector<TAction> actions;
  if (o.ActionsFile) {
    if (!FileExists(*o.ActionsFile)) {
      Complain(u"foldwatch-cli: the actions file does not exist: " + *o.ActionsFile);
      return 2;
    }
    try {
      actions = LoadActions(*o.ActionsFile);
    } catch (const Exception& e) {
      Complain(ShownExceptionText(e.Message()));
      return 1;
    }
  }

  // As Start does it: prepare the log, make sure something is included, watch everything.
  try {
    if (o.LogFile) {
      if (PrepareAutoSaveLog(*o.LogFile, FieldSeparator[0]) == TLogPreparation::FolderNotWritable) {
        Complain(TranslateText(u"ERROR") + u": Cannot write to file: " + *o.LogFile);
        return 1;
      }
    }
  } catch (const Exception& e) {
    Complain(ShownExceptionText(e.Message()));
    return 1;
  }
  if (o.Include.empty()) o.Include = u"*";

  TMessageLoop loop;
  TOutput out;
  TCliView view(o, out, std::move(actions));
  TChangeHandler handler(view);
  TDirectoryWatch watch;
  watch.OnNotify = [&](TObject*, TWatchAction action, const std::u16string& name) {
    try {
      handler.Handle(action, name);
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
    watch.SetWatchSubTree(o.Subdirectories);
    watch.SetDirectory(o.Folder);
    watch.SetWatchOptions(TWatchOptions::All());
    watch.SetWatchActions(TWatchActions::All());
    watch.Start();
  } catch (const Exception& e) {
    Complain(ShownExceptionText(e.Message()));
    return 1;
  }

  TStopSignalHandler stop(loop);
  loop.Run([&] {
    if (!out.Flush()) loop.Quit();  // nobody reads our output any more
  });
  watch.Stop();
  out.Flush();
  return 0;
}

}  // namespace
}  // namespace fw

int main(int argc, char** argv) {
  return fw::Run(argc, argv);
}
