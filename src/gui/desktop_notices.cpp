/*
 * Gathers listed changes into one burst per kind of action and turns each burst into one
 * notification once its time comes. Note adds a change to its kind's burst only while the window
 * is inactive and the kind is chosen. Due hands out the bursts whose due time has passed, empties
 * them and records when each was sent. NextDueMs tells the caller when to call Due next. Forget
 * empties the bursts but keeps each kind's send time, so the gap between two notifications of a
 * kind still holds.
 */
#include "gui/desktop_notices.h"

#include <algorithm>

#include "app/settings.h"
#include "platform/files.h"

namespace fw {
namespace {

// Only renames word the singular and plural differently; the other kinds ignore `many`. A value
// outside the five actions gives an empty string.
QString Verb(TWatchAction action, bool many) {
  switch (action) {
    case waAdded:
      return QStringLiteral("added");
    case waRemoved:
      return QStringLiteral("removed");
    case waModified:
      return QStringLiteral("modified");
    case waRenamedOld:
      return many ? QStringLiteral("renamed (old names)") : QStringLiteral("renamed (old name)");
    case waRenamedNew:
      return many ? QStringLiteral("renamed (new names)") : QStringLiteral("renamed (new name)");
  }
  return {};
}

bool IsDelimiter(QChar c) {
  return IsPathDelimiter(c.unicode());
}

}  // namespace

// A value outside the five actions falls back to the key of added changes.
const char16_t* NoticeKey(TWatchAction action) {
  switch (action) {
    case waAdded:
      return kNotifyAddedKey;
    case waRemoved:
      return kNotifyRemovedKey;
    case waModified:
      return kNotifyModifiedKey;
    case waRenamedOld:
      return kNotifyRenamedOldKey;
    case waRenamedNew:
      return kNotifyRenamedNewKey;
  }
  return kNotifyAddedKey;
}

// Kinds no longer chosen lose their whole burst, send time included. With kinds 0b101, bursts 0
// and 2 stay and 1, 3 and 4 are cleared. Bits above the fifth are kept in chosen_ but have no
// burst.
void TNoticeGatherer::Choose(unsigned kinds) {
  chosen_ = kinds;
  for (std::size_t kind = 0; kind < bursts_.size(); ++kind) {
    if ((kinds & (1U << kind)) == 0) bursts_[kind] = {};
  }
}

// row.Action is both the bit tested and the index into bursts_, so it must be one of the five
// actions.
void TNoticeGatherer::Note(const TChangeRow& row, bool windowActive, long long nowMs) {
  if (windowActive || (chosen_ & (1U << row.Action)) == 0) return;
  TBurst& burst = bursts_[row.Action];
  // Only the first change of a burst sets its start and the name shown; later ones only count.
  if (burst.count == 0) {
    burst.firstMs = nowMs;
    burst.folders = 0;
    burst.name = RelativeName(QString::fromStdU16String(row.FullPath));
  }
  ++burst.count;
  if (row.Kind == TEntryKind::Folder) ++burst.folders;
  burst.lastMs = nowMs;
}

void TNoticeGatherer::Forget() {
  for (TBurst& burst : bursts_) {
    burst.count = 0;
    burst.folders = 0;
  }
}

// With the default times, changes at 0 and 800 ms give min(1800, 5000) = 1800. If the last notice
// of that kind went out at -1000, the gap pushes this to max(1800, 4000) = 4000. Steady changes
// every 500 ms from 0 are cut by the hold at 5000.
long long TNoticeGatherer::DueAt(const TBurst& burst) const {
  const long long ended = std::min(burst.lastMs + times_.quietMs, burst.firstMs + times_.holdMs);
  return burst.sentMs ? std::max(ended, *burst.sentMs + times_.gapMs) : ended;
}

std::vector<TNotice> TNoticeGatherer::Due(long long nowMs) {
  std::vector<TNotice> due;
  for (std::size_t kind = 0; kind < bursts_.size(); ++kind) {
    TBurst& burst = bursts_[kind];
    // Each kind yields at most one notice per call, in the order of the kinds.
    if (burst.count == 0 || DueAt(burst) > nowMs) continue;
    due.push_back(Text(static_cast<TWatchAction>(kind), burst.count, burst.folders, burst.name,
                       FolderName(folder_)));
    burst.count = 0;
    burst.folders = 0;
    burst.sentMs = nowMs;
  }
  return due;
}

// The earliest due time of the kinds with changes. It may already lie in the past.
std::optional<long long> TNoticeGatherer::NextDueMs() const {
  std::optional<long long> next;
  for (const TBurst& burst : bursts_) {
    if (burst.count > 0) next = std::min(next.value_or(DueAt(burst)), DueAt(burst));
  }
  return next;
}

TNotice TNoticeGatherer::Text(TWatchAction action, int count, int folders, const QString& firstName,
                              const QString& folderName) {
  TNotice notice;
  notice.action = action;
  // A single change is called "Folder" or "File"; anything not a folder counts as a file.
  if (count == 1) {
    notice.summary = QStringLiteral("%1 %2 in %3")
                         .arg(folders == 1 ? QStringLiteral("Folder") : QStringLiteral("File"),
                              Verb(action, false), folderName);
    notice.body = firstName;
    return notice;
  }
  QString what = QStringLiteral("items");
  // 37 changes with no folder give "37 files added in inbox" and the body "a.txt and 36 more".
  // With 3 folders among them, the word is "items".
  if (folders == 0) what = QStringLiteral("files");
  if (folders == count) what = QStringLiteral("folders");
  notice.summary = QStringLiteral("%1 %2 %3 in %4")
                       .arg(QString::number(count), what, Verb(action, true), folderName);
  notice.body = QStringLiteral("%1 and %2 more").arg(firstName, QString::number(count - 1));
  return notice;
}

// "/home/me/inbox/" drops its trailing delimiter, and the name runs back to the previous
// delimiter, giving "inbox". The first loop keeps at least one character, so "/" stays whole. An
// empty text comes back empty.
QString TNoticeGatherer::FolderName(const QString& folderText) {
  qsizetype end = folderText.size();
  while (end > 1 && IsDelimiter(folderText[end - 1]))
    --end;
  qsizetype start = end;
  while (start > 0 && !IsDelimiter(folderText[start - 1]))
    --start;
  // A root ("/", "C:\") has no last name: it is named whole.
  if (start == end) return folderText;
  // "C:\" trims to "C:", which has no name to take, so the whole text is kept.
  if (end - start == 2 && folderText[end - 1] == u':' && start == 0) return folderText;
  return folderText.mid(start, end - start);
}

// Comparing against the folder plus a delimiter keeps "/home/me/in" from matching
// "/home/me/inbox/x". "/home/me/inbox/a/b.txt" under "/home/me/inbox" gives "a/b.txt". Paths
// outside the folder, or an unset folder, stay full.
QString TNoticeGatherer::RelativeName(const QString& fullPath) const {
  const QString folder =
      QString::fromStdU16String(IncludeTrailingPathDelimiter(folder_.toStdU16String()));
  if (!folder_.isEmpty() && fullPath.startsWith(folder)) return fullPath.mid(folder.size());
  return fullPath;
}

}  // namespace fw
