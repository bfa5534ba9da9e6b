// The change list (ListView1) as a model over a vector of rows.
//
// Rows arrive one by one from the change handler, in order, and reach the view in batches:
// every row appended since the last flush is inserted at once, 50 ms after the first of them.
// One repaint per row would cost far more than handling the row.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "app/change_handler.h"

namespace fw {

class TChangeListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The columns the list can have. The first three are always there, in these places; the
  // Folder column (the row's own watched folder) only while ShowFolders is on, and the Who
  // column (who made the change) only while ShowWho is on, after the Folder column. A section
  // of the view is a column by ColumnAt.
  enum Column {
    DatetimeColumn = 0,
    EventColumn = 1,
    FilenameColumn = 2,
    FolderColumn = 3,
    WhoColumn = 4
  };

  explicit TChangeListModel(QObject* parent = nullptr);

  // Appends a row; it shows with the next flush.
  void Append(const TChangeRow& row);
  // Removes every row, shown and waiting.
  void Clear();
  // Shows what waits now.
  void Flush();
  // Adds or removes the Folder column.
  void ShowFolders(bool on);
  bool FoldersShown() const { return showFolders_; }
  // Adds or removes the Who column.
  void ShowWho(bool on);
  bool WhoShown() const { return showWho_; }
  // The column a section of the view is; -1 for none.
  int ColumnAt(int section) const;
  // The section that shows a column; -1 while it is not there.
  int SectionOf(int column) const;
  // Rows shown and waiting.
  int TotalRows() const { return static_cast<int>(rows_.size() + pending_.size()); }
  // Counts the clears: a reader that lets the event loop turn (an export) sees by it that the
  // rows it counted are gone.
  unsigned Clears() const { return clears_; }

  QString Timestamp(int row) const;
  QString Event(int row) const;
  // The exact full path (Copy Filename, actions); the list shows it with line breaks, tabs and,
  // where the backslash is no delimiter, backslashes escaped as the TXT export writes them.
  QString Filename(int row) const;
  // The watched folder the row's change belongs to.
  QString Folder(int row) const;
  // Who made the change: "name (pid)"; "(ended) (pid)" where the process had ended before its
  // name was read; empty where the system did not say (inotify, Windows, found by rescanning).
  // The name is the process's own: plain text from outside.
  QString Who(int row) const;
  // What the Who column's header says of it.
  static QString WhoToolTip();
  TWatchAction Action(int row) const { return At(row).action; }
  // The instant of the row (milliseconds since 1970 UTC): what sorting by time compares.
  long long EpochMs(int row) const { return At(row).epochMs; }
  int ImageIndex(int row) const;
  // What the engine knew of the entry at the change: a file, a folder, or not known. The row's
  // picture says which with a small mark. Where the system did not say (a read of Windows'
  // reports), the picture looks once at what the path of an entry that arrived or changed holds
  // then, if anything; the kind is that from then on.
  TEntryKind Kind(int row) const { return At(row).kind; }
  // Found by rescanning: shown with a picture of its own and a tool tip that says so.
  bool Inferred(int row) const;
  static QString InferredToolTip();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // A row costs little: the timestamp text is shared with the rows of the same moment, the
  // event is its action.
  struct Row {
    QString timestamp;
    QString path;
    long long epochMs;
    std::uint16_t folder;  // in folders_: the row stays as small as it was
    TWatchAction action;
    bool inferred;
    mutable TEntryKind kind;
    mutable bool looked = false;  // the path was looked at for the kind
  };
  static constexpr std::uint16_t kNoFolder = 0xFFFF;
  std::uint16_t FolderIndex(std::u16string_view folder);
  // Who made a row's change, kept beside the rows for those whose maker is known only (most
  // lists have none): the row, the process id, the name in names_.
  struct TWhoEntry {
    int row;
    std::int32_t pid;
    std::uint16_t name;
  };
  void NoteWho(int row, const TChangeWho& who);
  std::vector<TWhoEntry> who_;  // by row, as the rows arrived
  std::vector<QString> names_;
  QHash<QString, std::uint16_t> nameIndex_;
  TEntryKind ShownKind(int row) const;
  const Row& At(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  std::vector<Row> rows_;
  std::vector<Row> pending_;
  QString lastTimestamp_;
  // The watched folders of the rows, each once.
  std::vector<QString> folders_;
  QTimer timer_;
  unsigned clears_ = 0;
  bool showFolders_ = false;
  bool showWho_ = false;
};

}  // namespace fw
