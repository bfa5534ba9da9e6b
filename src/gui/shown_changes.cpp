/*
 * Presents the source's change list filtered and sorted without blocking the GUI thread. While
 * ShowsAll holds, the model is an identity over the source. Otherwise Restart starts a job that
 * Step runs in 15 ms slices from a single-shot timer, judging source rows with the TRowFilter and
 * collecting row numbers or sort keys. Keys are sorted on a std::async thread that Step polls
 * every 5 ms, and Finish installs the result in one reset and emits Settled. Rows added later are
 * appended, or merged into their place.
 */
#include "gui/shown_changes.h"

#include <algorithm>
#include <utility>

#include "gui/change_list_model.h"
#include "platform/files.h"

namespace fw {

namespace {

// Source rows judged between two turns of the event loop.
constexpr qint64 kSliceMs = 15;
// More arrivals than this at once in a sorted list are merged in one reset, not row by row.
constexpr std::size_t kRowByRowLimit = 64;

// How sorted rows compare; copied to the sorting thread.
struct TSortRule {
  int column;
  TShownChanges::TOrder order;
  Qt::CaseSensitivity caseRule;
};

// The event texts in alphabetical order: Added, Modified, Removed, RenamedNew, RenamedOld.
long long KindRank(TWatchAction action) {
  switch (action) {
    case waAdded:
      return 0;
    case waModified:
      return 1;
    case waRemoved:
      return 2;
    case waRenamedNew:
      return 3;
    case waRenamedOld:
      return 4;
  }
  // Only for a value outside the enumerators; it ranks after all of them.
  return 5;
}

// Whether a comes before b: by the column's key, then by arrival, all reversed when descending.
bool Precedes(const TSortRule& rule, long long numberA, const QString& textA, int rowA,
              long long numberB, const QString& textB, int rowB) {
  // Comparison runs on three levels: the number, then the text, then the source row. Rows are
  // distinct, so no two keys compare equal. Descending reverses the row level too, so for rows 3
  // and 7 with one time, 7 comes first.
  int order = numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
  if (order == 0) order = QString::compare(textA, textB, rule.caseRule);
  if (order == 0) order = rowA < rowB ? -1 : (rowA > rowB ? 1 : 0);
  return rule.order == TShownChanges::TOrder::Descending ? order > 0 : order < 0;
}

}  // namespace

// --- TRowFilter ------------------------------------------------------------------------------

TRowFilter::TRowFilter(const QString& typed, Qt::CaseSensitivity caseRule, unsigned kinds)
    : caseRule_(caseRule), kinds_(kinds) {
  static const QString kExpressionMark = QStringLiteral("re:");
  // Without the mark the text is a plain substring; empty text filters by kind alone.
  if (!typed.startsWith(kExpressionMark)) {
    text_ = typed;
    byText_ = !typed.isEmpty();
    return;
  }
  const QString pattern = typed.mid(kExpressionMark.size());
  // "re:" alone sets neither mode, so only the kinds filter.
  if (pattern.isEmpty()) return;
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (caseRule == Qt::CaseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
  expression_ = QRegularExpression(pattern, options);
  if (expression_.isValid()) {
    expression_.optimize();
    byExpression_ = true;
  } else {
    // An invalid pattern leaves byExpression_ false and problem_ says why; the offset is made
    // one-based.
    problem_ = QStringLiteral(
                   "Not a valid regular expression (%1 at character %2); it filters "
                   "nothing")
                   .arg(expression_.errorString())
                   .arg(expression_.patternErrorOffset() + 1);
  }
}

bool TRowFilter::Passes(const QString& path, TWatchAction action, bool rescanned) const {
  // Each action has its own bit in kinds_. A rescanned row also needs skRescanned, so a rescanned
  // Added row passes only when both bits are set.
  if ((kinds_ & (1U << action)) == 0) return false;
  if (rescanned && (kinds_ & skRescanned) == 0) return false;
  if (byText_) return path.contains(text_, caseRule_);
  if (byExpression_) return expression_.match(path).hasMatch();
  return true;
}

Qt::CaseSensitivity NameCaseRule() {
  // Case-insensitive exactly when SameFolderText takes "A" and "a" as one name.
  return SameFolderText(u"A", u"a") ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// --- TShownChanges ---------------------------------------------------------------------------

TShownChanges::TShownChanges(TChangeListModel* source, QObject* parent)
    : QAbstractTableModel(parent), source_(source) {
  stepTimer_.setSingleShot(true);
  connect(&stepTimer_, &QTimer::timeout, this, &TShownChanges::Step);
  connect(source_, &QAbstractItemModel::rowsAboutToBeInserted, this,
          &TShownChanges::SourceAboutToInsert);
  connect(source_, &QAbstractItemModel::rowsInserted, this, &TShownChanges::SourceInserted);
  connect(source_, &QAbstractItemModel::modelAboutToBeReset, this,
          &TShownChanges::SourceAboutToReset);
  connect(source_, &QAbstractItemModel::modelReset, this, &TShownChanges::SourceReset);
  // The Folder column comes and goes with the number of folders watched, the Who column as the
  // user asks.
  connect(source_, &QAbstractItemModel::columnsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) {
            // Columns map one to one onto the source's, so their changes pass through unchanged.
            beginInsertColumns(QModelIndex(), first, last);
          });
  connect(source_, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
  connect(source_, &QAbstractItemModel::columnsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            beginRemoveColumns(QModelIndex(), first, last);
          });
  connect(source_, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); });
}

// A sort still running is waited for: it ends by itself.
TShownChanges::~TShownChanges() = default;

void TShownChanges::SetFilter(const TRowFilter& filter) {
  filter_ = filter;
  filtering_ = !filter_.PassesAll();
  Restart();
}

void TShownChanges::SetOrder(int column, TOrder order, Qt::CaseSensitivity caseRule) {
  column_ = order == TOrder::Arrival ? -1 : column;
  order_ = order;
  caseRule_ = caseRule;
  Restart();
}

void TShownChanges::AbandonJob() {
  stepTimer_.stop();
  // A future from std::async waits for its thread when destroyed. A running sort is therefore
  // parked here rather than dropped, and Step discards it once it is ready.
  if (job_.sorted.valid()) abandoned_.push_back(std::move(job_.sorted));
  job_ = TJob();
}

void TShownChanges::Restart() {
  AbandonJob();
  if (ShowsAll()) {
    // All rows in arrival order need no work: the source's own rows.
    if (!identity_) {
      // Only the switch to identity is a reset; Settled is emitted either way.
      beginResetModel();
      identity_ = true;
      rows_.clear();
      rows_.shrink_to_fit();
      endResetModel();
    }
    emit Settled();
    return;
  }
  job_.running = true;
  // Room for every row at once: growing by doubling would copy the rows gathered so far, a
  // stall of its own in a list of a million.
  if (order_ == TOrder::Arrival) {
    job_.rows.reserve(static_cast<std::size_t>(source_->rowCount()));
  } else {
    job_.keys.reserve(static_cast<std::size_t>(source_->rowCount()));
  }
  stepTimer_.start(0);
}

void TShownChanges::Step() {
  // Finished sorts are dropped here; their destructors no longer wait.
  std::erase_if(abandoned_, [](const std::future<std::vector<int>>& sort) {
    return sort.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (job_.sorted.valid()) {
    if (job_.sorted.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      Finish(job_.sorted.get());
    } else {
      stepTimer_.start(5);
    }
    return;
  }
  QElapsedTimer slice;
  slice.start();
  const bool sorting = order_ != TOrder::Arrival;
  // rowCount is read on every pass, so rows added between slices are judged in the same job.
  while (job_.next < source_->rowCount()) {
    const int row = job_.next++;
    if (Passes(row)) {
      if (sorting) {
        job_.keys.push_back(KeyOf(row));
      } else {
        job_.rows.push_back(row);
      }
    }
    // The clock is read only every 256 rows (0, 256, 512 and so on). Past 15 ms the loop yields
    // and resumes at job_.next.
    if ((row & 255) == 0 && slice.elapsed() >= kSliceMs) {
      stepTimer_.start(0);
      return;
    }
  }
  if (!sorting) {
    Finish(std::move(job_.rows));
    return;
  }
  // The keys are copies (their texts shared, never changed): the thread touches nothing else.
  job_.sorted = std::async(
      std::launch::async,
      [keys = std::move(job_.keys), rule = TSortRule{column_, order_, caseRule_}]() mutable {
        // Sorting pointers moves one pointer per swap instead of a key with its text.
        std::vector<const TKey*> order;
        order.reserve(keys.size());
        for (const TKey& key : keys)
          order.push_back(&key);
        std::sort(order.begin(), order.end(), [&rule](const TKey* a, const TKey* b) {
          return Precedes(rule, a->number, a->text, a->row, b->number, b->text, b->row);
        });
        std::vector<int> rows;
        rows.reserve(order.size());
        for (const TKey* key : order)
          rows.push_back(key->row);
        // Let go of the keys here, not on the GUI thread.
        std::vector<TKey>().swap(keys);
        return rows;
      });
  stepTimer_.start(5);
}

void TShownChanges::Finish(std::vector<int> rows) {
  // judged is the first row not judged before the sort. With 1000 judged and 1003 rows now, rows
  // 1000 to 1002 are added below, unannounced, because this reset covers them.
  const int judged = job_.next;
  job_ = TJob();
  beginResetModel();
  identity_ = false;
  rows_ = std::move(rows);
  // Rows that arrived while the sort ran.
  if (judged < source_->rowCount()) Arrived(judged, source_->rowCount() - 1, false);
  endResetModel();
  emit Settled();
}

bool TShownChanges::Passes(int sourceRow) const {
  return filter_.Passes(source_->Filename(sourceRow), source_->Action(sourceRow),
                        source_->Inferred(sourceRow));
}

TShownChanges::TKey TShownChanges::KeyOf(int sourceRow) const {
  switch (column_) {
    case TChangeListModel::DatetimeColumn:
      return {source_->EpochMs(sourceRow), QString(), sourceRow};
    case TChangeListModel::EventColumn:
      return {KindRank(source_->Action(sourceRow)), QString(), sourceRow};
    case TChangeListModel::FolderColumn:
      return {0, source_->Folder(sourceRow), sourceRow};
    case TChangeListModel::WhoColumn:
      return {0, source_->Who(sourceRow), sourceRow};
    default:
      return {0, source_->Filename(sourceRow), sourceRow};
  }
}

void TShownChanges::Arrived(int first, int last, bool announce) {
  std::vector<int> fresh;
  for (int row = first; row <= last; ++row) {
    if (Passes(row)) fresh.push_back(row);
  }
  if (fresh.empty()) return;
  if (order_ != TOrder::Arrival) {
    InsertSorted(std::move(fresh), announce);
    return;
  }
  const int at = static_cast<int>(rows_.size());
  if (announce) beginInsertRows(QModelIndex(), at, at + static_cast<int>(fresh.size()) - 1);
  rows_.insert(rows_.end(), fresh.begin(), fresh.end());
  if (announce) endInsertRows();
}

void TShownChanges::InsertSorted(std::vector<int> fresh, bool announce) {
  const TSortRule rule{column_, order_, caseRule_};
  const auto before = [this, &rule](int a, int b) {
    // Keys are rebuilt for each comparison. upper_bound and merge need rows_ already in this
    // rule's order.
    const TKey keyA = KeyOf(a), keyB = KeyOf(b);
    return Precedes(rule, keyA.number, keyA.text, keyA.row, keyB.number, keyB.text, keyB.row);
  };
  std::sort(fresh.begin(), fresh.end(), before);
  if (announce && fresh.size() <= kRowByRowLimit) {
    // A few rows: each in its place, so that the view keeps its scroll position and selection.
    auto from = rows_.begin();
    for (const int row : fresh) {
      // fresh is sorted, so each row's place lies after the previous insertion, where the search
      // starts.
      const auto place = std::upper_bound(from, rows_.end(), row, before);
      const int at = static_cast<int>(place - rows_.begin());
      beginInsertRows(QModelIndex(), at, at);
      from = rows_.insert(place, row) + 1;
      endInsertRows();
    }
    return;
  }
  if (announce) beginResetModel();
  std::vector<int> merged;
  merged.reserve(rows_.size() + fresh.size());
  // Both ranges share one order, so a single linear merge suffices.
  std::merge(rows_.begin(), rows_.end(), fresh.begin(), fresh.end(), std::back_inserter(merged),
             before);
  rows_ = std::move(merged);
  if (announce) endResetModel();
}

void TShownChanges::SourceAboutToInsert(const QModelIndex& parent, int first, int last) {
  // Only the identity announces rows before they exist. Otherwise rows are filtered after
  // insertion, once their data can be read.
  if (identity_) beginInsertRows(parent, first, last);
}

void TShownChanges::SourceInserted(const QModelIndex& /*parent*/, int first, int last) {
  if (identity_) {
    endInsertRows();
  } else if (!job_.running) {
    Arrived(first, last, true);
  }
  // While a job runs, it judges these rows itself.
}

void TShownChanges::SourceAboutToReset() {
  beginResetModel();
}

void TShownChanges::SourceReset() {
  rows_.clear();
  rows_.shrink_to_fit();
  if (job_.running) {
    // AbandonJob clears running, so it is set again and the job restarts from row 0.
    AbandonJob();
    job_.running = true;
    stepTimer_.start(0);
  }
  endResetModel();
}

int TShownChanges::SourceRow(int shownRow) const {
  // at throws for a shown row beyond rows_.
  return identity_ ? shownRow : rows_.at(static_cast<std::size_t>(shownRow));
}

int TShownChanges::ShownRowOf(int sourceRow) const {
  if (sourceRow < 0 || sourceRow >= source_->rowCount()) return -1;
  if (identity_) return sourceRow;
  // A linear search; a row that is filtered out gives -1.
  const auto at = std::find(rows_.begin(), rows_.end(), sourceRow);
  return at == rows_.end() ? -1 : static_cast<int>(at - rows_.begin());
}

std::vector<int> TShownChanges::SourceRows() const {
  if (!identity_) return rows_;
  // The identity keeps no list, so one is built from 0 to rowCount − 1.
  std::vector<int> rows(static_cast<std::size_t>(source_->rowCount()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<int>(i);
  return rows;
}

int TShownChanges::NewestRow() const {
  if (identity_) return source_->rowCount() - 1;
  if (rows_.empty()) return -1;
  if (order_ == TOrder::Arrival) return static_cast<int>(rows_.size()) - 1;
  // The newest row has the highest source number; its shown position is found linearly.
  return static_cast<int>(std::max_element(rows_.begin(), rows_.end()) - rows_.begin());
}

int TShownChanges::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return identity_ ? source_->rowCount() : static_cast<int>(rows_.size());
}

int TShownChanges::columnCount(const QModelIndex& parent) const {
  return source_->columnCount(parent);
}

QVariant TShownChanges::data(const QModelIndex& index, int role) const {
  // An index past the end gives an empty value instead of reaching rows_.at.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  return source_->data(source_->index(SourceRow(index.row()), index.column()), role);
}

QVariant TShownChanges::headerData(int section, Qt::Orientation orientation, int role) const {
  return source_->headerData(section, orientation, role);
}

}  // namespace fw
