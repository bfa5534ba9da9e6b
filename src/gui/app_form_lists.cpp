// TAppForm's lists: the change list's commands (File > Clear, the exports, Copy Filename, Go
// to Folder Location), the actions panel with actions.csv, View > Actions, and the date/time
// format dialog.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <future>
#include <optional>

#include "app/actions.h"
#include "app/app_globals.h"
#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "app/list_export.h"
#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/form_datetime.h"
#include "gui/image_list.h"
#include "gui/message_box.h"
#include "gui/shell_actions.h"
#include "gui/shown_changes.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"

namespace fw {
namespace {

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}
QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}
// The text of a list cell, without a copy.
std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

constexpr char16_t kActionsFileName[] = u"actions.csv";

// Rows formatted between two turns of the event loop.
constexpr qint64 kExportSliceMs = 15;
constexpr std::size_t kExportPieceBytes = 1 << 20;

// The design's widths of the Datetime and Event columns at its font; wider texts widen them.
constexpr int kDatetimeDesignWidth = 180;
constexpr int kEventDesignWidth = 90;

// The widest of `texts` in `font`.
QString Widest(const QStringList& texts, const QFont& font) {
  const QFontMetrics metrics(font);
  QString widest;
  int most = -1;
  for (const QString& text : texts) {
    if (const int width = metrics.horizontalAdvance(text); width > most) {
      most = width;
      widest = text;
    }
  }
  return widest;
}

// What a cell of `view` needs for `text` (and a row picture), as its delegate measures it.
int CellWidth(const QTableView* view, const QString& text, bool withPicture) {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.font = view->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = text;
  if (withPicture) {
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view->iconSize();
    option.decorationPosition = QStyleOptionViewItem::Left;
    option.icon = ImageListIcon(kImageInferred);
  }
  const int grid = view->showGrid() ? 1 : 0;
  return view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), view).width() +
         grid;
}

// Times that take the most room in a format: every month, every weekday, morning and evening,
// two-digit fields at their widest digits.
QStringList SampleTimes(const std::u16string& format) {
  const TFormatSettings settings = UserFormatSettings();
  QStringList texts;
  for (int month = 1; month <= 12; ++month) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      for (const int hour : {10, 22}) {
        const TLocalTime time{2088, month, 28, hour, 58, 58, 888, weekday};
        texts << Q(FormatDateTime(format, time, settings));
      }
    }
  }
  return texts;
}

// Cell borders for ListView2, a tree widget that has no grid of its own: a line at the right
// and bottom of every cell, in the colour the style gives a table's grid.
class TGridDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QWidget* view = option.widget;
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    const int hint = style->styleHint(QStyle::SH_Table_GridLineColor, &option, view);
    const QRect r = option.rect;
    painter->save();
    painter->setPen(QColor::fromRgba(static_cast<QRgb>(hint)));
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }
};

}  // namespace

void TAppForm::SizeChangeColumns() {
  QStringList events;
  for (const TWatchAction action : {waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew})
    events << Q(EventTextOf(action));
  const QHeaderView* header = ListView1->horizontalHeader();
  const int datetime = std::max(
      {kDatetimeDesignWidth,
       CellWidth(ListView1, Widest(SampleTimes(CurrentDateTimeFormat), ListView1->font()), true),
       header->sectionSizeHint(TChangeListModel::DatetimeColumn)});
  const int event =
      std::max({kEventDesignWidth, CellWidth(ListView1, Widest(events, ListView1->font()), false),
                header->sectionSizeHint(TChangeListModel::EventColumn)});
  ListView1->setColumnWidth(TChangeListModel::DatetimeColumn, datetime);
  ListView1->setColumnWidth(TChangeListModel::EventColumn, event);
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1 && event->type() == QEvent::FontChange) SizeChangeColumns();
  // Home and End go to the first and the last row (the table's own go to a row's first and
  // last cell, which a list of whole rows does not show).
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
        key->modifiers() == Qt::NoModifier) {
      return GoToListEnd(key->key());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TAppForm::GiveActionListAGrid() {
  ListView2->setItemDelegate(new TGridDelegate(ListView2));
}

void TAppForm::BuildFileMenu() {
  QMenu* file = AddMenu("File1", QStringLiteral("&File"));
  // The keys are none that a text box takes for itself (Ctrl+E ends the line there on Linux).
  AddItem(file, "Clear1", QStringLiteral("C&lear"), -1, &TAppForm::Clear1Click)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  AddSeparator(file, "N5");
  AddItem(file, "ExporttoTXT1", QStringLiteral("Export to &TXT..."), -1,
          &TAppForm::ExporttoTXT1Click)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  AddItem(file, "ExporttoCSV1", QStringLiteral("Export to &CSV..."), -1,
          &TAppForm::ExporttoCSV1Click)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  AddSeparator(file, "N2");
  AddItem(file, "Exit1", QStringLiteral("E&xit"), 0, &TAppForm::Exit1Click);
}

// PopupMenu1 on the change list, PopupMenu2 on the action list.
void TAppForm::BuildPopupMenus() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  AddItem(PopupMenu1, "CopyFilename1", QStringLiteral("&Copy Filename"), -1,
          &TAppForm::CopyFilename1Click);
  AddItem(PopupMenu1, "GotoFolderLocation1", QStringLiteral("&Go to Folder Location"), -1,
          &TAppForm::GotoFolderLocation1Click);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  AddItem(PopupMenu2, "Delete1", QStringLiteral("&Delete"), -1, &TAppForm::Delete1Click);
  AddSeparator(PopupMenu2, "N4");
  AddItem(PopupMenu2, "SelectAll1", QStringLiteral("Select &All"), -1, &TAppForm::SelectAll1Click);
  ListView2->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListView2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView2->viewport()->mapToGlobal(at)); });
}

// --- The change list ---------------------------------------------------------------------

// The memory of the last listed change and the log stay as they are.
void TAppForm::Clear1Click() {
  model_->Clear();
}

int TAppForm::SelectedChangeRow() const {
  const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : shown_->SourceRow(rows.first().row());
}

void TAppForm::CopyFilename1Click() {
  const int row = SelectedChangeRow();
  if (row < 0) return;
  QGuiApplication::clipboard()->setText(model_->Filename(row));
}

// The row's folder, or the folder that held it (a removed file, a rename's old name).
void TAppForm::GotoFolderLocation1Click() {
  const int row = SelectedChangeRow();
  if (row < 0) return;
  const std::u16string path = U16(model_->Filename(row));
  if (DirectoryExists(path)) {
    ShellActions().ExploreFolder(Q(path), QString());
  } else {
    // An existing file is shown selected where the file manager can.
    ShellActions().ExploreFolder(Q(ExtractFileDir(path)), FileExists(path) ? Q(path) : QString());
  }
}

void TAppForm::ExporttoTXT1Click() {
  SaveDialog1.DefaultExt = QStringLiteral("txt");
  SaveDialog1.Filter = QStringLiteral("TXT File (*.txt)|*.txt|Any File (*.*)|*.*");
  SaveDialog1.Title = ExportTitle(QStringLiteral("Export to TXT"));
  const QString file = Dialogs().SaveFile(this, SaveDialog1);
  SaveDialog1.Title.clear();
  if (!file.isEmpty()) ExportList(file, false);
}

void TAppForm::ExporttoCSV1Click() {
  SaveDialog1.DefaultExt = QStringLiteral("csv");
  SaveDialog1.Filter = QStringLiteral("CSV File (*.csv)|*.csv|Any File (*.*)|*.*");
  SaveDialog1.Title = ExportTitle(QStringLiteral("Export to CSV"));
  const QString file = Dialogs().SaveFile(this, SaveDialog1);
  SaveDialog1.Title.clear();
  if (!file.isEmpty()) ExportList(file, true);
}

void TAppForm::ExportList(const QString& file, bool csv) {
  // The rows present now, also those that came while the dialog was open; of a filtered or
  // sorted list, those shown now in their order.
  model_->Flush();
  const bool asShown = !shown_->Forwards();
  const std::vector<int> shownRows = asShown ? shown_->SourceRows() : std::vector<int>();
  const int rows = asShown ? static_cast<int>(shownRows.size()) : model_->rowCount();
  const unsigned clears = model_->Clears();
  const char16_t separator = ListSeparator();
  QProgressDialog progress(QString(), QStringLiteral("Cancel"), 0, rows, this);
  progress.setObjectName(QStringLiteral("ExportProgress"));
  // It names the file later: plain text, as every path the window shows.
  auto* label = new QLabel(&progress);
  label->setTextFormat(Qt::PlainText);
  progress.setLabel(label);
  progress.setLabelText(QStringLiteral("Exporting %1 rows...").arg(rows));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  // In pieces of about a megabyte: one block of a size that doubles would copy the whole text
  // (and touch as much new memory) at once, a stall of its own.
  // The Who column, while the list shows it, as its last field.
  const bool who = model_->WhoShown();
  std::vector<std::string> pieces(1, csv ? CsvHeaderLine(separator, who) : std::string());
  pieces.back().reserve(kExportPieceBytes + 4096);
  QElapsedTimer slice;
  slice.start();
  for (int at = 0; at < rows; ++at) {
    const int row = asShown ? shownRows[static_cast<std::size_t>(at)] : at;
    const QString timestamp = model_->Timestamp(row), event = model_->Event(row),
                  path = model_->Filename(row), maker = who ? model_->Who(row) : QString();
    const auto whoField = who ? std::optional<std::u16string_view>(View(maker)) : std::nullopt;
    if (pieces.back().size() >= kExportPieceBytes) {
      pieces.emplace_back().reserve(kExportPieceBytes + 4096);
    }
    if (csv) {
      AppendCsvLine(pieces.back(), View(timestamp), View(event), View(path), separator, whoField);
    } else {
      AppendTxtLine(pieces.back(), View(timestamp), View(event), View(path), whoField);
    }
    if ((at & 255) == 0 && slice.elapsed() >= kExportSliceMs) {
      progress.setValue(at);  // lets the loop turn once the dialog shows
      QCoreApplication::processEvents();
      if (progress.wasCanceled()) return;  // nothing is written; an old file stays
      // Start and File > Clear empty the list; until the progress shows, they can be used.
      if (model_->Clears() != clears) {
        throw Exception(u"The list was emptied during the export; \"" + U16(file) +
                        u"\" was not written");
      }
      slice.restart();
    }
  }
  // Written by a thread of its own (the file may be large, the disk slow); the loop goes on.
  progress.setLabelText(QStringLiteral("Writing %1...").arg(file));
  progress.setCancelButton(nullptr);
  auto written = std::async(std::launch::async, [path = U16(file), &pieces] {
    WriteFileAtomically(path, std::span<const std::string>(pieces));
  });
  while (written.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    written.wait_for(std::chrono::milliseconds(5));
  }
  progress.reset();
  written.get();  // throws what the writing threw
}

// --- The actions panel -------------------------------------------------------------------

void TAppForm::Actions1Click() {
  const bool on = !Actions1->isChecked();
  Actions1->setChecked(on);
  PanelActions->setVisible(on);
}

void TAppForm::ShowActions() {
  ListView2->clear();
  for (const TAction& action : FActions) {
    ListView2->addTopLevelItem(new QTreeWidgetItem({Q(action.Event), Q(action.File)}));
  }
  ListView2->setVisible(!FActions.empty());
}

// An actions.csv that exists but cannot be read leaves the list empty and is said once; the
// file stays as it is until the list is changed. Lines that can never start anything (no file
// after "|") are said by their numbers; the next change of the list leaves them out.
void TAppForm::Listview2Yukle() {
  FActions.clear();
  const std::u16string path = SettingsFolder + kActionsFileName;
  try {
    TActionsFile loaded = LoadActions(path);
    FActions = std::move(loaded.Actions);
    if (!loaded.Problems.empty()) {
      QStringList lines;
      for (const TActionsProblem& problem : loaded.Problems)
        lines << Q(problem.Text);
      SayLater(QStringLiteral("Some lines of \"%1\" are not actions and were not loaded:\n%2\n\n"
                              "The file is left as it is until the list of actions is changed.")
                   .arg(Q(path), lines.join(QLatin1Char('\n'))));
    }
  } catch (const Exception& e) {
    SayLater(QStringLiteral("The actions in \"%1\" cannot be read: %2\n\nThe list of actions "
                            "starts empty; the file is left as it is until the list is changed.")
                 .arg(Q(path), Q(ShownExceptionText(e.Message()))));
  }
  ShowActions();
}

// An empty list deletes the file. A file that cannot be written leaves the handler (the
// standard error box); the list keeps the change for this run.
void TAppForm::Listview2Degisti() {
  SaveActions(SettingsFolder + kActionsFileName, FActions);
}

void TAppForm::Button2Click() {
  const QString chosen = Dialogs().OpenFile(this);
  if (!chosen.isEmpty()) Edit2->setText(chosen);
}

// Only an existing file makes an action (a folder does not, nor "[None]"); otherwise a beep.
// A file whose path actions.csv cannot keep ("|", CR, LF) makes none either: a beep and a box
// that says why.
void TAppForm::ButtonCreateActionClick() {
  const std::u16string typed = U16(Edit2->text());
  if (!FileExists(typed)) {
    QApplication::beep();
    return;
  }
  // Kept as a full path: a name typed relative to the current folder would be read back
  // relative to the folder of actions.csv.
  const std::u16string file = ExpandFileName(typed);
  if (const std::u16string refusal = ActionFileRefusal(file); !refusal.empty()) {
    QApplication::beep();
    ShowMessageBox(this, ApplicationTitle,
                   QStringLiteral("The action was not created: %1.\n\n%2").arg(Q(refusal), Q(file)),
                   TBoxIcon::Warning);
    return;
  }
  FActions.push_back({U16(ComboBox1->currentText()), file});
  ShowActions();
  Listview2Degisti();
}

void TAppForm::Delete1Click() {
  std::vector<int> rows;
  for (const QModelIndex& index : ListView2->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  std::sort(rows.rbegin(), rows.rend());
  for (const int row : rows) {
    FActions.erase(FActions.begin() + row);
  }
  ShowActions();
  Listview2Degisti();
}

void TAppForm::SelectAll1Click() {
  ListView2->selectAll();
}

// --- The date/time format dialog ---------------------------------------------------------

void TAppForm::ChangeDatetimeFormat1Click() {
  auto* dialog = new TFormDatetime(this);  // deletes itself when closed
  // A new format may need another width of the Datetime column. (Closing it emits finished;
  // its destruction may come with the window's own.)
  connect(dialog, &QDialog::finished, this, [this] { SizeChangeColumns(); });
  dialog->show();
}

}  // namespace fw
