#include "app/change_handler.h"

#include "app/app_globals.h"
#include "app/auto_save.h"
#include "app/date_time_format.h"
#include "app/text_files.h"
#include "platform/files.h"

namespace fw {

std::u16string EventTextOf(TWatchAction action) {
  const std::u16string name = WatchActionName(action);
  return (name.size() > 2 && name.compare(0, 2, u"wa") == 0) ? name.substr(2) : name;
}

int ImageIndexOfEvent(const std::u16string& event) {
  if (event == u"Added") return 50;
  if (event == u"Modified") return 52;
  if (event == u"Removed") return 51;
  if (event == u"RenamedOld" || event == u"RenamedNew") return 54;
  return -1;
}

std::u16string JoinFullPath(const std::u16string& folderText, const std::u16string& relative) {
  if (folderText.empty() || IsPathDelimiter(folderText.back())) return folderText + relative;
  return folderText + PathDelimiter() + relative;
}

TChangeHandler::TChangeHandler(TChangeView& view, TClock clock, TFormatSettings settings)
    : view_(view), clock_(std::move(clock)), settings_(std::move(settings)) {}

std::u16string TChangeHandler::Timestamp() {
  const TLocalTime t = clock_();
  const bool same = t.Year == cached_time_.Year && t.Month == cached_time_.Month &&
                    t.Day == cached_time_.Day && t.Hour == cached_time_.Hour &&
                    t.Minute == cached_time_.Minute && t.Second == cached_time_.Second &&
                    t.Millisecond == cached_time_.Millisecond;
  if (!same || cached_format_ != CurrentDateTimeFormat) {
    cached_time_ = t;
    cached_format_ = CurrentDateTimeFormat;
    cached_text_ = FormatDateTime(CurrentDateTimeFormat, t, settings_);
  }
  return cached_text_;
}

void TChangeHandler::Handle(TWatchAction action, const std::u16string& fileName) {
  // 1, 2: the exclude list is consulted only for changes that passed the include list.
  if (!matcher_.Matches(fileName, view_.IncludePatterns())) return;
  if (matcher_.Matches(fileName, view_.ExcludePatterns())) return;
  // 3 to 5
  const std::u16string fullPath = JoinFullPath(view_.FolderText(), fileName);
  const std::u16string event = EventTextOf(action);
  const std::u16string timestamp = Timestamp();
  // 6: a repeat of the change listed just before, within the same timestamp
  if (timestamp == LastChangeTime && event == LastChangeEvent && fileName == LastChangeFile) {
    return;
  }
  // 7
  view_.AddRow({timestamp, event, fullPath, ImageIndexOfEvent(event)});
  view_.ExecuteActions(event, fullPath);
  // 8
  if (view_.AutoSaveOn()) {
    const char16_t sep = FieldSeparator.empty() ? u',' : FieldSeparator[0];
    AppendLineToFile(view_.AutoSaveFile(), LogLine(timestamp, event, fullPath, sep));
  }
  // 9
  LastChangeTime = timestamp;
  LastChangeEvent = event;
  LastChangeFile = fileName;
}

}  // namespace fw
