// What the change list shows of its rows: all of them in arrival order (until the user asks for
// more), or those the filter line lets through, in the order of a column the user sorted by.
//
// TRowFilter is the filter's rule, TShownChanges the index layer that the list view reads: it
// forwards the rows of TChangeListModel as they are while nothing is filtered or sorted, and
// otherwise keeps the source rows it shows. A new filter or order is worked out in slices
// between turns of the event loop (the sort itself on a thread of its own, over copies of its
// keys), so that a list of a million rows never stops the window for long; until it is done the
// list shows what it showed before. Rows that arrive meanwhile or later are judged as they come.
// GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <future>
#include <vector>

#include "watch/notify_record.h"

namespace fw {

class TChangeListModel;

// The kinds of row that the filter's toggles let through: one bit per action, one for the rows
// found by rescanning.
enum TShownKind : unsigned {
  skAdded = 1U << waAdded,
  skRemoved = 1U << waRemoved,
  skModified = 1U << waModified,
  skRenamedOld = 1U << waRenamedOld,
  skRenamedNew = 1U << waRenamedNew,
  skRescanned = 1U << 5,
  skAll = skAdded | skRemoved | skModified | skRenamedOld | skRenamedNew | skRescanned,
};

// Which rows pass: the kinds toggled on, and a text the path contains (compared by the
// system's rule for names, given as `caseRule`); a text that starts with "re:" is a regular
// expression searched for in the path, by the same rule. An expression that is not valid filters
// nothing by text and says why (Problem).
class TRowFilter {
 public:
  TRowFilter() = default;
  TRowFilter(const QString& typed, Qt::CaseSensitivity caseRule, unsigned kinds = skAll);

  // Whether the filter lets every row through.
  bool PassesAll() const { return !byText_ && !byExpression_ && (kinds_ & skAll) == skAll; }
  bool Passes(const QString& path, TWatchAction action, bool rescanned) const;
  // Why the typed expression filters nothing; empty when it is valid or there is none.
  QString Problem() const { return problem_; }

 private:
  QString text_;
  Qt::CaseSensitivity caseRule_ = Qt::CaseSensitive;
  unsigned kinds_ = skAll;
  bool byText_ = false;
  bool byExpression_ = false;
  QRegularExpression expression_;
  QString problem_;
};

// The case rule of names on this system: the one SameFolderText applies.
Qt::CaseSensitivity NameCaseRule();

class TShownChanges final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The orders of the list: arrival (the default), or by a column up or down.
  enum class TOrder { Arrival, Ascending, Descending };

  explicit TShownChanges(TChangeListModel* source, QObject* parent = nullptr);
  ~TShownChanges() override;

  void SetFilter(const TRowFilter& filter);
  const TRowFilter& Filter() const { return filter_; }
  // Sorts by a column of TChangeListModel (TChangeListModel::Column, not a section of the view,
  // which moves as columns come and go); TOrder::Arrival goes back to arrival order. The
  // path is compared by `caseRule`, ties keep their arrival order (reversed when descending).
  void SetOrder(int column, TOrder order, Qt::CaseSensitivity caseRule = Qt::CaseSensitive);
  int SortColumn() const { return column_; }
  TOrder Order() const { return order_; }

  // Whether the rows shown are all rows in arrival order (the list as it always was).
  bool ShowsAll() const { return !filtering_ && order_ == TOrder::Arrival; }
  bool Filtering() const { return filtering_; }
  // Whether the view sees the source's rows as they are (a new filter or order may still be
  // worked out: until then the old one is shown).
  bool Forwards() const { return identity_; }
  // Whether a new filter or order is still being worked out.
  bool Busy() const { return job_.running; }
  // The row of the source that a shown row is.
  int SourceRow(int shownRow) const;
  // Where a source row is shown; -1 when it is not.
  int ShownRowOf(int sourceRow) const;
  // The source rows shown, in their shown order.
  std::vector<int> SourceRows() const;
  // The shown row of the change that arrived last; -1 when none is shown.
  int NewestRow() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  // A new filter or order has been worked out (or given up for a newer one) and is shown.
  void Settled();

 private:
  // A row's place in a sorted list: the key of the sorted column, then the row.
  struct TKey {
    long long number;  // the instant, or the rank of the event text
    QString text;      // the path
    int row;
  };
  struct TJob {
    bool running = false;
    int next = 0;  // the source row to judge next
    std::vector<int> rows;
    std::vector<TKey> keys;
    std::future<std::vector<int>> sorted;
  };

  // Gives up the job in progress and starts over from the first source row.
  void Restart();
  void AbandonJob();
  void Step();
  void Finish(std::vector<int> rows);
  bool Passes(int sourceRow) const;
  TKey KeyOf(int sourceRow) const;
  // Rows [first, last] of the source arrived: those that pass join the rows shown, in their
  // place; `announce` says whether the view is told row by row (not inside a reset).
  void Arrived(int first, int last, bool announce);
  void InsertSorted(std::vector<int> fresh, bool announce);

  void SourceAboutToInsert(const QModelIndex& parent, int first, int last);
  void SourceInserted(const QModelIndex& parent, int first, int last);
  void SourceAboutToReset();
  void SourceReset();

  TChangeListModel* source_;
  TRowFilter filter_;
  bool filtering_ = false;
  int column_ = -1;
  TOrder order_ = TOrder::Arrival;
  Qt::CaseSensitivity caseRule_ = Qt::CaseSensitive;
  // While true the view sees the source's rows as they are; else rows_.
  bool identity_ = true;
  std::vector<int> rows_;
  TJob job_;
  // Sorts given up for a newer one: left to end on their own, dropped once they have.
  std::vector<std::future<std::vector<int>>> abandoned_;
  QTimer stepTimer_;
};

}  // namespace fw
