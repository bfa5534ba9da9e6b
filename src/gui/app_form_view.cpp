// TAppForm's ways through a long change list: the filter line above ListView1, sorting by a
// click on a column header, View > Follow Newest, Home and End, and the row count in the status
// bar. None of them changes the list until the user uses it.
#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/shown_changes.h"
#include "gui/source_choice.h"

namespace fw {

namespace {

template <class Widget, class... Args>
Widget* Named(const char* name, Args&&... args) {
  auto* w = new Widget(std::forward<Args>(args)...);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

QWidget* TAppForm::BuildFilterPanel(QWidget* parent) {
  PanelFilter = Named<QWidget>("PanelFilter", parent);
  // Two rows, so that the window keeps its width: the line with its hint, then the toggles.
  auto* rows = new QVBoxLayout(PanelFilter);
  rows->setContentsMargins(4, 2, 4, 2);
  rows->setSpacing(2);
  auto* line = new QHBoxLayout;
  auto* row = new QHBoxLayout;
  rows->addLayout(line);
  rows->addLayout(row);
  auto* label = Named<QLabel>("LabelFilter", QStringLiteral("Filter:"), PanelFilter);
  EditFilter = Named<QLineEdit>("EditFilter", PanelFilter);
  EditFilter->setPlaceholderText(QStringLiteral("Text in the path, or re: and an expression"));
  EditFilter->setClearButtonEnabled(true);
  EditFilter->setAccessibleName(QStringLiteral("Filter"));
  label->setBuddy(EditFilter);
  // Why a typed expression filters nothing; Qt's error text, shown as it is.
  LabelFilterHint = Named<QLabel>("LabelFilterHint", PanelFilter);
  LabelFilterHint->setTextFormat(Qt::PlainText);
  LabelFilterHint->setWordWrap(true);
  LabelFilterHint->hide();
  line->addWidget(label);
  line->addWidget(EditFilter, 1);
  line->addWidget(LabelFilterHint, 1);
  AddKindToggle(row, "FilterAdded", QStringLiteral("Added"), skAdded);
  AddKindToggle(row, "FilterModified", QStringLiteral("Modified"), skModified);
  AddKindToggle(row, "FilterRemoved", QStringLiteral("Removed"), skRemoved);
  AddKindToggle(row, "FilterRenamedOld", QStringLiteral("RenamedOld"), skRenamedOld);
  AddKindToggle(row, "FilterRenamedNew", QStringLiteral("RenamedNew"), skRenamedNew);
  AddKindToggle(row, "FilterRescanned", QStringLiteral("Rescanned"), skRescanned)
      ->setToolTip(TChangeListModel::InferredToolTip());
  row->addStretch(1);
  PanelFilter->hide();
  return PanelFilter;
}

QWidget* TAppForm::AddKindToggle(QHBoxLayout* row, const char* name, const QString& caption,
                                 unsigned kind) {
  auto* toggle = Named<QCheckBox>(name, caption, PanelFilter);
  toggle->setChecked(true);
  row->addWidget(toggle);
  kindToggles_.emplace_back(toggle, kind);
  return toggle;
}

void TAppForm::BuildListViewItems(QMenu* view) {
  view->addSeparator()->setObjectName(QStringLiteral("N7"));
  Filter1 = view->addAction(QStringLiteral("&Filter"));
  Filter1->setObjectName(QStringLiteral("Filter1"));
  Filter1->setCheckable(true);
  FollowNewest1 = view->addAction(QStringLiteral("Follow &Newest"));
  FollowNewest1->setObjectName(QStringLiteral("FollowNewest1"));
  FollowNewest1->setCheckable(true);
  // Only where a source can tell who made a change; the column is off until asked for.
  if (SourceChoiceOffered()) {
    Who1 = view->addAction(QStringLiteral("&Who Made the Change"));
    Who1->setObjectName(QStringLiteral("Who1"));
    Who1->setCheckable(true);
    Who1->setToolTip(TChangeListModel::WhoToolTip());
    view->setToolTipsVisible(true);
  }
  // Ctrl+F always shows the filter line and puts the cursor in it (View > Filter would hide an
  // open one).
  auto* find = new QAction(this);
  find->setObjectName(QStringLiteral("FocusFilter1"));
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(find, &QAction::triggered, this, [this] {
    Filter1->setChecked(true);
    EditFilter->setFocus(Qt::ShortcutFocusReason);
    EditFilter->selectAll();
  });
  addAction(find);
  Filter1->setToolTip(QStringLiteral("Filter the list (%1)")
                          .arg(find->shortcut().toString(QKeySequence::NativeText)));
  ConnectListView();
}

void TAppForm::ConnectListView() {
  // Every change of the marks counts, however it is made (the menu, the keyboard, the program).
  connect(Filter1, &QAction::toggled, this, [this](bool on) { ShowFilter(on); });
  connect(FollowNewest1, &QAction::toggled, this, [this](bool on) {
    if (on) FollowNewest();
  });
  if (Who1 != nullptr) {
    connect(Who1, &QAction::toggled, this, [this](bool on) { ShowWhoColumn(on); });
  }
  connect(EditFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  for (const auto& [toggle, kind] : kindToggles_) {
    connect(toggle, &QCheckBox::toggled, this, [this] { ApplyFilter(); });
  }
  auto* escape = new QAction(EditFilter);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  escape->setShortcutContext(Qt::WidgetShortcut);
  connect(escape, &QAction::triggered, this, [this] { EscapeInFilter(); });
  EditFilter->addAction(escape);

  QHeaderView* header = ListView1->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });

  for (QAbstractItemModel* model :
       {static_cast<QAbstractItemModel*>(model_), static_cast<QAbstractItemModel*>(shown_)}) {
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { ShowRowCount(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { ShowRowCount(); });
  }
  connect(shown_, &TShownChanges::Settled, this, [this] { ShowRowCount(); });
  connect(shown_, &QAbstractItemModel::rowsInserted, this, [this] { FollowNewest(); });
  connect(shown_, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { keptRow_ = SelectedChangeRow(); });
  connect(shown_, &QAbstractItemModel::modelReset, this, [this] { SelectKeptRow(); });
  connect(shown_, &QAbstractItemModel::modelReset, this, [this] { FollowNewest(); });
  ShowRowCount();
}

// Hidden, the filter line filters nothing: no row is left out where nothing says so.
void TAppForm::ShowFilter(bool on) {
  PanelFilter->setVisible(on);
  if (on) {
    EditFilter->setFocus(Qt::OtherFocusReason);
    return;
  }
  const QSignalBlocker quiet(EditFilter);
  EditFilter->clear();
  for (const auto& [toggle, kind] : kindToggles_) {
    const QSignalBlocker quietToggle(toggle);
    toggle->setChecked(true);
  }
  ApplyFilter();
  ListView1->setFocus(Qt::OtherFocusReason);
}

void TAppForm::ApplyFilter() {
  unsigned kinds = 0;
  for (const auto& [toggle, kind] : kindToggles_) {
    if (toggle->isChecked()) kinds |= kind;
  }
  const TRowFilter filter(EditFilter->text(), NameCaseRule(), kinds);
  LabelFilterHint->setText(filter.Problem());
  LabelFilterHint->setVisible(!filter.Problem().isEmpty());
  shown_->SetFilter(filter);
  ShowRowCount();
}

// Esc empties the filter line; in an empty one it hides the line.
void TAppForm::EscapeInFilter() {
  if (!EditFilter->text().isEmpty()) {
    EditFilter->clear();
  } else {
    Filter1->setChecked(false);
  }
}

// A click on a header sorts by its column, a second reverses, a third goes back to arrival.
void TAppForm::SortBy(int section) {
  using TOrder = TShownChanges::TOrder;
  const int column = model_->ColumnAt(section);
  if (column < 0) return;
  TOrder next = TOrder::Ascending;
  if (shown_->SortColumn() == column) {
    next = shown_->Order() == TOrder::Ascending ? TOrder::Descending : TOrder::Arrival;
  }
  shown_->SetOrder(column, next, NameCaseRule());
  ShowSortIndicator();
}

// The header's arrow on the section of the sorted column, wherever that column is now.
void TAppForm::ShowSortIndicator() {
  QHeaderView* header = ListView1->horizontalHeader();
  const int section = model_->SectionOf(shown_->SortColumn());
  const bool sorted = shown_->Order() != TShownChanges::TOrder::Arrival && section >= 0;
  header->setSortIndicatorShown(sorted);
  if (sorted) {
    header->setSortIndicator(section, shown_->Order() == TShownChanges::TOrder::Ascending
                                          ? Qt::AscendingOrder
                                          : Qt::DescendingOrder);
  }
}

// A column that goes away takes its order along: the list goes back to arrival order.
void TAppForm::DropOrderOf(int column) {
  if (shown_->SortColumn() != column) return;
  shown_->SetOrder(column, TShownChanges::TOrder::Arrival, NameCaseRule());
}

// The list shows full paths whatever the number of folders: the Folder column only adds which
// watched folder a row belongs to, after the path, so the Filename column gets the width left.
void TAppForm::ShowFolderColumn(bool on) {
  if (on == model_->FoldersShown()) return;
  if (!on) DropOrderOf(TChangeListModel::FolderColumn);
  model_->ShowFolders(on);
  ShowSortIndicator();
  if (on) WidenFilenameColumn();
}

// A column after the Filename column ends its stretch: it keeps most of the room left.
void TAppForm::WidenFilenameColumn() {
  const int used = ListView1->columnWidth(TChangeListModel::DatetimeColumn) +
                   ListView1->columnWidth(TChangeListModel::EventColumn);
  ListView1->setColumnWidth(TChangeListModel::FilenameColumn,
                            std::max(200, (ListView1->viewport()->width() - used) * 3 / 5));
}

// View > Who Made the Change: the column after the others, stored for the next start. Where
// the source cannot tell who made a change, the status bar says so once while watching.
void TAppForm::ShowWhoColumn(bool on) {
  StoreSetting(kWhoColumnKey, OnOff(on));
  if (on == model_->WhoShown()) return;
  if (!on) DropOrderOf(TChangeListModel::WhoColumn);
  model_->ShowWho(on);
  ShowSortIndicator();
  if (on && !model_->FoldersShown()) WidenFilenameColumn();
  if (on && Monitoring()) SayWhoUnknown();
}

QString TAppForm::RowCountText() const {
  return rowCount_->text();
}

void TAppForm::ShowRowCount() {
  const int total = model_->rowCount();
  if (!shown_->Filtering()) {
    rowCount_->setText(total == 1 ? QStringLiteral("1 row")
                                  : QStringLiteral("%L1 rows").arg(total));
  } else if (shown_->Busy()) {
    rowCount_->setText(QStringLiteral("Filtering %L1 rows...").arg(total));
  } else {
    rowCount_->setText(QStringLiteral("%L1 of %L2 rows").arg(shown_->rowCount()).arg(total));
  }
}

void TAppForm::FollowNewest() {
  // Once the view has laid out the new rows: one scroll for all that came in one turn.
  if (!FollowNewest1->isChecked() || followPosted_) return;
  followPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        followPosted_ = false;
        const int newest = shown_->NewestRow();
        if (FollowNewest1->isChecked() && newest >= 0) {
          ListView1->scrollTo(shown_->index(newest, 0), QAbstractItemView::EnsureVisible);
        }
      },
      Qt::QueuedConnection);
}

void TAppForm::SelectKeptRow() {
  const int row = shown_->ShownRowOf(keptRow_);
  keptRow_ = -1;
  if (row < 0) return;
  const QModelIndex index = shown_->index(row, 0);
  ListView1->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListView1->scrollTo(index);
}

bool TAppForm::GoToListEnd(int key) {
  const int rows = shown_->rowCount();
  if (rows == 0) return true;
  const QModelIndex target = shown_->index(key == Qt::Key_Home ? 0 : rows - 1, 0);
  ListView1->setCurrentIndex(target);
  ListView1->scrollTo(target);
  return true;
}

QString TAppForm::ExportTitle(const QString& what) const {
  if (shown_->ShowsAll()) return what;
  QStringList how;
  if (shown_->Filtering()) how << QStringLiteral("only the rows the filter shows");
  if (shown_->Order() != TShownChanges::TOrder::Arrival)
    how << QStringLiteral("in the order shown");
  return QStringLiteral("%1 (%2)").arg(what, how.join(QStringLiteral(", ")));
}

}  // namespace fw
