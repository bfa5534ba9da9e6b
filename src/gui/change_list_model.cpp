/*
 * TChangeListModel keeps shown rows in rows_ and a waiting batch in pending_. Append queues a row
 * and starts a single-shot 50 ms timer, and Flush moves the whole batch into rows_ under one
 * insert notification. Watched folders and process names are stored once each, and rows and who_
 * entries point at them by a 16-bit index. The optional Folder and Who columns move sections
 * around, so ColumnAt and SectionOf translate between view sections and the fixed Column ids, and
 * data and headerData both go through ColumnAt.
 */
#include "gui/change_list_model.h"

#include <QFileInfo>
#include <algorithm>

#include "app/list_export.h"
#include "gui/image_list.h"
#include "platform/text.h"

namespace fw {

namespace {

// A name as the TXT export and foldwatch-cli write it: a line break or a tab in it (Linux names
// may hold them) is shown as \n, \r or \t instead of cutting the cell's text at the break.
QString ShownFilename(const QString& path) {
  // AppendTsvField writes the escaped field as UTF-8 bytes; converting them back gives the text
  // the cell shows.
  std::string field;
  AppendTsvField(field, {reinterpret_cast<const char16_t*>(path.utf16()),
                         static_cast<std::size_t>(path.size())});
  return QString::fromStdU16String(Utf8ToUtf16(field));  // bytes that are no UTF-8 come back
}

}  // namespace

TChangeListModel::TChangeListModel(QObject* parent) : QAbstractTableModel(parent) {
  // Append starts the timer only while it is idle, so the first row of a batch fixes when the
  // batch flushes and later rows do not push it back.
  timer_.setSingleShot(true);
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, &TChangeListModel::Flush);
}

void TChangeListModel::Append(const TChangeRow& row) {
  const QString timestamp = QString::fromStdU16String(row.Timestamp);
  // Assigning only when the text differs keeps one shared QString for a run of rows with the same
  // timestamp.
  if (timestamp != lastTimestamp_) lastTimestamp_ = timestamp;
  // A pid of 0 means no maker is known. TotalRows, taken before the push_back, is this row's index
  // counting waiting rows, so who_ stays in ascending row order.
  if (row.Who.Pid != 0) NoteWho(TotalRows(), row.Who);
  pending_.push_back({lastTimestamp_, QString::fromStdU16String(row.FullPath), row.Time.EpochMs,
                      FolderIndex(row.Root), row.Action, row.Inferred, row.Kind});
  if (!timer_.isActive()) timer_.start();
}

void TChangeListModel::NoteWho(int row, const TChangeWho& who) {
  std::u16string text;
  AppendUtf8AsUtf16(who.NameBytes(), text);  // bytes that are no UTF-8 kept as in names
  const QString name = QString::fromStdU16String(text);
  auto found = nameIndex_.constFind(name);
  if (found == nameIndex_.constEnd()) {
    // The cap keeps every name index within 16 bits; a new name past it drops the whole who entry,
    // not just the name.
    if (names_.size() >= kNoFolder) return;  // so many names: the rest are not kept
    found = nameIndex_.insert(name, static_cast<std::uint16_t>(names_.size()));
    names_.push_back(name);
  }
  who_.push_back({row, who.Pid, found.value()});
}

QString TChangeListModel::Who(int row) const {
  // Binary search relies on who_ being sorted by row; a row with no entry gets an empty string.
  const auto entry = std::lower_bound(who_.begin(), who_.end(), row,
                                      [](const TWhoEntry& e, int r) { return e.row < r; });
  if (entry == who_.end() || entry->row != row) return {};
  const QString& name = names_[entry->name];
  // For example, pid 42 with an empty name gives "(ended) (42)".
  return QStringLiteral("%1 (%2)")
      .arg(name.isEmpty() ? QStringLiteral("(ended)") : name)
      .arg(entry->pid);
}

QString TChangeListModel::WhoToolTip() {
  return QStringLiteral(
      "The process that made the change and its id, where the system says: only the fanotify "
      "source knows (Settings > Watch Source > fanotify, as root or with CAP_SYS_ADMIN). "
      "\"(ended)\": the process had ended before its name could be read");
}

// The text is copied out: the row's folder is valid only while it is added.
std::uint16_t TChangeListModel::FolderIndex(std::u16string_view folder) {
  const QStringView text(folder.data(), static_cast<qsizetype>(folder.size()));
  // Searches from the last folder added back to the first.
  for (std::size_t i = folders_.size(); i-- > 0;) {
    if (QStringView(folders_[i]) == text) return static_cast<std::uint16_t>(i);
  }
  // Once the table is full, kNoFolder is returned and Folder() yields an empty string, because
  // that index is never below folders_.size().
  if (folders_.size() >= kNoFolder) return kNoFolder;
  folders_.push_back(text.toString());
  return static_cast<std::uint16_t>(folders_.size() - 1);
}

QString TChangeListModel::Folder(int row) const {
  const std::size_t index = At(row).folder;
  return index < folders_.size() ? folders_[index] : QString();
}

void TChangeListModel::Flush() {
  timer_.stop();
  if (pending_.empty()) return;
  // With 10 shown rows and 3 waiting, rows 10 to 12 are announced and inserted.
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(pending_.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()),
               std::make_move_iterator(pending_.end()));
  endInsertRows();
  pending_.clear();
  // Releases the batch's memory, which can be large after a burst.
  pending_.shrink_to_fit();
}

void TChangeListModel::ShowFolders(bool on) {
  if (on == showFolders_) return;
  if (on) {
    beginInsertColumns(QModelIndex(), FolderColumn, FolderColumn);
    showFolders_ = true;
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), FolderColumn, FolderColumn);
    showFolders_ = false;
    endRemoveColumns();
  }
}

void TChangeListModel::ShowWho(bool on) {
  if (on == showWho_) return;
  // The Who column sits at section 3 while Folder is hidden and at section 4 while it is shown.
  const int section = showFolders_ ? WhoColumn : FolderColumn;
  if (on) {
    beginInsertColumns(QModelIndex(), section, section);
    showWho_ = true;
    endInsertColumns();
  } else {
    beginRemoveColumns(QModelIndex(), section, section);
    showWho_ = false;
    endRemoveColumns();
  }
}

int TChangeListModel::ColumnAt(int section) const {
  if (section >= DatetimeColumn && section <= FilenameColumn) return section;
  if (section == FolderColumn && showFolders_) return FolderColumn;
  // With Folder hidden and Who shown, section 3 maps to WhoColumn and section 4 to -1.
  if (section == (showFolders_ ? WhoColumn : FolderColumn) && showWho_) return WhoColumn;
  return -1;
}

int TChangeListModel::SectionOf(int column) const {
  if (column >= DatetimeColumn && column <= FilenameColumn) return column;
  if (column == FolderColumn) return showFolders_ ? FolderColumn : -1;
  if (column == WhoColumn && showWho_) return showFolders_ ? WhoColumn : FolderColumn;
  return -1;
}

void TChangeListModel::Clear() {
  // Counted even when the list is already empty, so any reader holding a count sees the clear.
  ++clears_;
  timer_.stop();
  pending_.clear();
  who_.clear();
  names_.clear();
  nameIndex_.clear();
  // Without shown rows the view has nothing to reset; waiting rows never reached it.
  if (rows_.empty()) {
    folders_.clear();
    return;
  }
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  folders_.clear();
  endResetModel();
}

QString TChangeListModel::Timestamp(int row) const {
  return At(row).timestamp;
}

QString TChangeListModel::Event(int row) const {
  // Painting asks for the texts again and again: made once.
  static const QString kTexts[] = {
      QString::fromStdU16String(EventTextOf(waAdded)),
      QString::fromStdU16String(EventTextOf(waRemoved)),
      QString::fromStdU16String(EventTextOf(waModified)),
      QString::fromStdU16String(EventTextOf(waRenamedOld)),
      QString::fromStdU16String(EventTextOf(waRenamedNew)),
  };
  // The array is indexed by the action's numeric value, so its order has to follow TWatchAction's
  // values.
  return kTexts[static_cast<int>(At(row).action)];
}

QString TChangeListModel::Filename(int row) const {
  return At(row).path;
}
int TChangeListModel::ImageIndex(int row) const {
  // A rescanned row gets its own picture whatever its action.
  return At(row).inferred ? kImageInferred : ImageIndexOfAction(At(row).action);
}

bool TChangeListModel::Inferred(int row) const {
  return At(row).inferred;
}

QString TChangeListModel::InferredToolTip() {
  return QStringLiteral(
      "Found by rescanning the folder: the system lost notifications (error 1022), or the "
      "change was made while Foldwatch was not watching");
}

int TChangeListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TChangeListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // Three fixed columns plus one for each optional column shown.
  return FolderColumn + (showFolders_ ? 1 : 0) + (showWho_ ? 1 : 0);
}

QVariant TChangeListModel::data(const QModelIndex& index, int role) const {
  // Guards against indexes that outlive a Clear or a reset.
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const int row = index.row();
  if (role == Qt::DisplayRole) {
    switch (ColumnAt(index.column())) {
      case DatetimeColumn:
        return Timestamp(row);
      case EventColumn:
        return Event(row);
      case FilenameColumn:
        return ShownFilename(Filename(row));
      case FolderColumn:
        return ShownFilename(Folder(row));
      case WhoColumn:
        return ShownFilename(Who(row));  // a name may hold a line break
    }
  } else if (role == Qt::DecorationRole && index.column() == DatetimeColumn) {
    // The row picture is only in the first section, the Datetime column.
    return RowIcon(ImageIndex(row), ShownKind(row));
  } else if (role == Qt::ToolTipRole && Inferred(row)) {
    return InferredToolTip();
  }
  return {};
}

TEntryKind TChangeListModel::ShownKind(int row) const {
  const Row& r = At(row);
  // Only rows that are shown ask, each once. A path removed or renamed away tells nothing of
  // what it was (something else may be there now).
  const bool stays = r.action == waAdded || r.action == waModified || r.action == waRenamedNew;
  // The flags are mutable so this const path can cache its result; a path that no longer exists
  // leaves the kind Unknown, and it is never looked at again.
  if (r.kind == TEntryKind::Unknown && !r.looked && stays) {
    r.looked = true;
    const QFileInfo info(r.path);
    if (info.exists()) r.kind = info.isDir() ? TEntryKind::Folder : TEntryKind::File;
  }
  return r.kind;
}

QVariant TChangeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  const int column = ColumnAt(section);
  // Only the Who header has a tool tip; other roles beyond display give nothing.
  if (role == Qt::ToolTipRole && column == WhoColumn) return WhoToolTip();
  if (role != Qt::DisplayRole) return {};
  switch (column) {
    case DatetimeColumn:
      return QStringLiteral("Datetime");
    case EventColumn:
      return QStringLiteral("Event");
    case FilenameColumn:
      return QStringLiteral("Filename");
    case FolderColumn:
      return QStringLiteral("Folder");
    case WhoColumn:
      return QStringLiteral("Who");
  }
  return {};
}

}  // namespace fw
