// The change list for a long day: the filter line's rule, the rows shown filtered and sorted as
// they arrive, and the window's filter line, header clicks, Follow Newest and keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/image_list.h"
#include "gui/shown_changes.h"
#include "gui_support.h"
#include "platform/text.h"

namespace fw {
namespace {

using test::WaitFor;
using TOrder = TShownChanges::TOrder;

constexpr unsigned kAllBut(unsigned kind) {
  return skAll & ~kind;
}

TChangeRow Row(long long ms, TWatchAction action, const std::u16string& path,
               bool rescanned = false) {
  TChangeRow row{u"2024-05-01 13:45:10", action, path, rescanned};
  row.Time.EpochMs = ms;
  return row;
}

// --- The filter's rule ---------------------------------------------------------------------

struct FilterCase {
  const char* typed;
  Qt::CaseSensitivity caseRule;
  unsigned kinds;
  const char* path;
  TWatchAction action;
  bool rescanned;
  bool passes;
};

TEST(RowFilter, PassesByTextExpressionCaseAndKind) {
  constexpr auto CS = Qt::CaseSensitive;
  constexpr auto CI = Qt::CaseInsensitive;
  const FilterCase cases[] = {
      {"", CS, skAll, "/d/a.txt", waAdded, false, true},
      {"report", CS, skAll, "/d/Report.txt", waAdded, false, false},  // Linux: case counts
      {"report", CI, skAll, "/d/Report.txt", waAdded, false, true},   // Windows: it does not
      {"a.b", CS, skAll, "/d/axb", waAdded, false, false},            // plain text, no pattern
      {"a.b", CS, skAll, "/d/a.b", waAdded, false, true},
      {"re:", CS, skAll, "/d/x", waAdded, false, true},  // an empty expression: every row
      {"re:\\.txt$", CS, skAll, "/d/a.txt", waAdded, false, true},
      {"re:\\.txt$", CS, skAll, "/d/a.txt.bak", waAdded, false, false},
      {"re:^/D/", CS, skAll, "/d/x", waAdded, false, false},
      {"re:^/D/", CI, skAll, "/d/x", waAdded, false, true},
      {"re:Special\\d+$", CS, skAll, "/data/Special300", waAdded, false, true},
      {"RE:x", CS, skAll, "/d/x", waAdded, false, false},  // only "re:" starts an expression
      {"re:(", CS, skAll, "/d/x", waAdded, false, true},   // invalid: filters nothing by text
      {"re:(", CS, kAllBut(skAdded), "/d/x", waAdded, false, false},  // ... but by kind
      {"", CS, kAllBut(skModified), "/d/x", waModified, false, false},
      {"", CS, kAllBut(skModified), "/d/x", waAdded, false, true},
      {"", CS, kAllBut(skRenamedOld), "/d/x", waRenamedOld, false, false},
      {"", CS, kAllBut(skRenamedOld), "/d/x", waRenamedNew, false, true},
      {"", CS, kAllBut(skRescanned), "/d/x", waAdded, true, false},
      {"", CS, kAllBut(skRescanned), "/d/x", waAdded, false, true},
      {"", CS, kAllBut(skRemoved), "/d/x", waRemoved, true, false},  // kind and rescan both
  };
  for (const FilterCase& c : cases) {
    const TRowFilter filter(QString::fromUtf8(c.typed), c.caseRule, c.kinds);
    EXPECT_EQ(filter.Passes(QString::fromUtf8(c.path), c.action, c.rescanned), c.passes)
        << c.typed << " / " << c.path << " / kinds " << c.kinds;
  }
  EXPECT_TRUE(TRowFilter("", Qt::CaseSensitive).PassesAll());
  EXPECT_TRUE(TRowFilter("re:", Qt::CaseSensitive).PassesAll());
  EXPECT_TRUE(TRowFilter("re:[a", Qt::CaseSensitive).PassesAll());
  EXPECT_FALSE(TRowFilter("a", Qt::CaseSensitive).PassesAll());
  EXPECT_FALSE(TRowFilter("", Qt::CaseSensitive, kAllBut(skRescanned)).PassesAll());
  EXPECT_TRUE(TRowFilter("re:[a", Qt::CaseSensitive).Problem().contains("regular expression"));
  EXPECT_EQ(TRowFilter("re:[a]", Qt::CaseSensitive).Problem(), "");
}

// --- The rows shown ------------------------------------------------------------------------

class ShownRows : public testing::Test {
 protected:
  void Add(const std::vector<TChangeRow>& rows) {
    for (const TChangeRow& row : rows)
      source.Append(row);
    source.Flush();
  }
  void Settle() {
    ASSERT_TRUE(WaitFor([&] { return !shown.Busy(); }));
  }
  std::vector<int> Rows() const {
    std::vector<int> rows;
    for (int r = 0; r < shown.rowCount(); ++r)
      rows.push_back(shown.SourceRow(r));
    return rows;
  }

  TChangeListModel source;
  TShownChanges shown{&source};
};

TEST_F(ShownRows, SortByEachColumnUpDownAndBackToArrival) {
  Add({Row(3000, waModified, u"/b/Beta"), Row(1000, waAdded, u"/a/alpha"),
       Row(2000, waRenamedOld, u"/c/gamma"), Row(1000, waRemoved, u"/A/Alpha2"),
       Row(2000, waRenamedNew, u"/c/Gamma")});
  constexpr auto CS = Qt::CaseSensitive;
  constexpr auto CI = Qt::CaseInsensitive;
  struct SortCase {
    int column;
    TOrder order;
    Qt::CaseSensitivity caseRule;
    std::vector<int> rows;
  };
  const SortCase cases[] = {
      // The same instant keeps arrival order; reversed, the whole order turns round.
      {TChangeListModel::DatetimeColumn, TOrder::Ascending, CS, {1, 3, 2, 4, 0}},
      {TChangeListModel::DatetimeColumn, TOrder::Descending, CS, {0, 4, 2, 3, 1}},
      // By the event text: Added, Modified, Removed, RenamedNew, RenamedOld.
      {TChangeListModel::EventColumn, TOrder::Ascending, CS, {1, 0, 3, 4, 2}},
      {TChangeListModel::EventColumn, TOrder::Descending, CS, {2, 4, 3, 0, 1}},
      {TChangeListModel::FilenameColumn, TOrder::Ascending, CS, {3, 1, 0, 4, 2}},
      {TChangeListModel::FilenameColumn, TOrder::Descending, CS, {2, 4, 0, 1, 3}},
      // Without case, "/c/gamma" and "/c/Gamma" are the same name: arrival decides.
      {TChangeListModel::FilenameColumn, TOrder::Ascending, CI, {1, 3, 0, 2, 4}},
      {TChangeListModel::FilenameColumn, TOrder::Arrival, CS, {0, 1, 2, 3, 4}},
  };
  for (const SortCase& c : cases) {
    shown.SetOrder(c.column, c.order, c.caseRule);
    Settle();
    EXPECT_EQ(Rows(), c.rows) << "column " << c.column << ", order " << static_cast<int>(c.order);
    // The view reads the source's cells through it.
    EXPECT_EQ(shown.data(shown.index(0, TChangeListModel::FilenameColumn)),
              source.data(source.index(c.rows[0], TChangeListModel::FilenameColumn)));
  }
  EXPECT_TRUE(shown.Forwards());  // back in arrival order it is the source as it is
}

// Rows that come while a filter and an order are being worked out, and after, each land in
// their place: judged against the same rule as a list worked out at once.
TEST_F(ShownRows, RowsArrivingWhileFilteredAndSortedJoinInPlace) {
  int next = 0;
  auto batch = [&](int count) {
    std::vector<TChangeRow> rows;
    for (int i = 0; i < count; ++i, ++next) {
      // Paths out of order, a third of them not matching, some found by rescanning.
      const std::u16string name = IntToU16((next * 7919) % 1009);
      rows.push_back(Row(next, static_cast<TWatchAction>(next % 5),
                         (next % 3 == 0 ? u"/skip/" : u"/keep/") + name, next % 4 == 0));
    }
    Add(rows);
  };
  const TRowFilter filter("keep", Qt::CaseSensitive, kAllBut(skRescanned));
  auto passing = [&] {
    std::vector<int> rows;
    for (int r = 0; r < source.rowCount(); ++r) {
      if (filter.Passes(source.Filename(r), source.Action(r), source.Inferred(r)))
        rows.push_back(r);
    }
    return rows;
  };
  auto expected = [&] {
    std::vector<int> rows = passing();
    // Descending turns the whole order round, arrival among equal paths included.
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
      const int order = source.Filename(a).compare(source.Filename(b));
      return order != 0 ? order > 0 : a > b;
    });
    return rows;
  };
  batch(5000);
  shown.SetFilter(filter);
  shown.SetOrder(TChangeListModel::FilenameColumn, TOrder::Descending);
  while (shown.Busy()) {  // rows keep coming while it scans and sorts
    batch(3);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Rows(), expected());
  batch(10);  // a few: each inserted in its place
  EXPECT_EQ(Rows(), expected());
  batch(500);  // many at once: merged
  EXPECT_EQ(Rows(), expected());
  EXPECT_EQ(shown.SourceRow(shown.NewestRow()), passing().back());

  // Filtered in arrival order, new rows go to the end; a clear empties both.
  shown.SetOrder(-1, TOrder::Arrival);
  Settle();
  batch(20);
  EXPECT_EQ(Rows(), passing());
  source.Clear();
  EXPECT_EQ(shown.rowCount(), 0);
  batch(12);
  EXPECT_EQ(Rows(), passing());
  EXPECT_EQ(Rows().size(), 6u);  // of 12: 4 skipped, 3 rescanned, 1 both
  shown.SetFilter(TRowFilter());
  EXPECT_TRUE(shown.Forwards());
  EXPECT_EQ(shown.rowCount(), 12);
}

// --- The rows' pictures ----------------------------------------------------------------------

// A row's picture marks a file or a folder where the engine knew which; a row of an unknown
// kind keeps the kind's picture. The marks differ at 16 pixels and at twice the density.
TEST(RowPictures, AFileOrAFolderIsMarkedOnEveryKindsPicture) {
  TChangeListModel list;
  for (const TWatchAction action : {waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew}) {
    for (const TEntryKind kind : {TEntryKind::Unknown, TEntryKind::File, TEntryKind::Folder}) {
      TChangeRow row = Row(1000, action, u"/data/x");
      row.Kind = kind;
      list.Append(row);
    }
  }
  TChangeRow rescanned = Row(1000, waAdded, u"/data/x", true);
  rescanned.Kind = TEntryKind::Folder;
  list.Append(rescanned);
  list.Flush();
  const auto image = [&](int row, int side) {
    const QIcon icon = list.data(list.index(row, 0), Qt::DecorationRole).value<QIcon>();
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  for (int r = 0; r + 2 < list.rowCount(); r += 3) {
    SCOPED_TRACE(list.Event(r).toStdString());
    EXPECT_EQ(list.Kind(r + 1), TEntryKind::File);
    EXPECT_EQ(list.Kind(r + 2), TEntryKind::Folder);
    for (const int side : {16, 32}) {
      const QImage unknown = image(r, side), file = image(r + 1, side), folder = image(r + 2, side);
      EXPECT_EQ(unknown, ImageListIcon(list.ImageIndex(r))
                             .pixmap(QSize(side, side), 1.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32));
      EXPECT_EQ(file.size(), QSize(side, side));
      EXPECT_NE(file, unknown);
      EXPECT_NE(folder, unknown);
      EXPECT_NE(folder, file);
      // The mark is in the lower right corner: the upper left quarter is the kind's picture.
      EXPECT_EQ(file.copy(0, 0, side / 2, side / 2), unknown.copy(0, 0, side / 2, side / 2));
    }
  }
  EXPECT_NE(image(list.rowCount() - 1, 16), ImageListIcon(kImageInferred)
                                                .pixmap(QSize(16, 16), 1.0)
                                                .toImage()
                                                .convertToFormat(QImage::Format_ARGB32));
}

// --- The window ----------------------------------------------------------------------------

class ListView : public testing::Test {
 protected:
  ListView() { form.show(); }
  ~ListView() override { TAppForm::Dialogs() = savedDialogs_; }
  ListView(const ListView&) = delete;
  ListView& operator=(const ListView&) = delete;
  template <class T>
  T* Find(const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QTableView* View() { return Find<QTableView>("ListView1"); }
  TChangeListModel& List() { return *form.ChangeList(); }
  TShownChanges& Shown() { return *form.ShownChanges(); }
  void Add(int count, const std::u16string& prefix = u"/data/file") {
    for (int i = 0; i < count; ++i, ++added_)
      List().Append(Row(1000 + added_, waAdded, prefix + IntToU16(added_)));
    List().Flush();
  }
  static void Type(QWidget* into, const QString& text) {
    for (const QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(into, &key);
    }
  }
  // A shortcut answers only in the active window. Other programs' windows on the same display
  // (tests run side by side) may take the focus at any moment, so it is taken back first.
  void Press(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (!to->hasFocus() || !form.isActiveWindow()) {
      form.activateWindow();
      to->setFocus();
      ASSERT_TRUE(WaitFor([&] { return form.isActiveWindow() && to->hasFocus(); }, 5000))
          << "the window lost the keyboard focus and did not get it back";
    }
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(to, &event);
  }
  void ClickHeader(int section) {
    QHeaderView* header = View()->horizontalHeader();
    const QPointF at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                     header->height() / 2);
    const QPointF global = header->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
  }
  bool InView(int shownRow) {
    const QRect cell = View()->visualRect(Shown().index(shownRow, 0));
    return cell.isValid() && View()->viewport()->rect().contains(cell.center());
  }
  QString Cell(int shownRow, int column) {
    return Shown().index(shownRow, column).data().toString();
  }

  TAppForm::TDialogs savedDialogs_ = TAppForm::Dialogs();
  test::SettingsSandbox sandbox;
  TAppForm form;
  int added_ = 0;
};

TEST_F(ListView, FilterCountSortFollowNewestAndWhatExportAndCopyTake) {
  auto* edit = Find<QLineEdit>("EditFilter");
  Add(300);
  Add(2, u"/data/Special");
  EXPECT_FALSE(Find<QWidget>("PanelFilter")->isVisible());  // nothing new until it is asked for
  EXPECT_EQ(form.RowCountText(), "302 rows");

  Find<QAction>("Filter1")->setChecked(true);
  ASSERT_TRUE(Find<QWidget>("PanelFilter")->isVisible());
  Type(edit, "file1");  // file1, file10..19, file100..199
  ASSERT_TRUE(WaitFor([&] { return form.RowCountText() == "111 of 302 rows"; }))
      << form.RowCountText().toStdString();
  Add(3);  // file302..304 do not match; the count goes on
  EXPECT_EQ(form.RowCountText(), "111 of 305 rows");
  Find<QCheckBox>("FilterAdded")->setChecked(false);
  ASSERT_TRUE(WaitFor([&] { return form.RowCountText() == "0 of 305 rows"; }));
  Find<QCheckBox>("FilterAdded")->setChecked(true);

  // An invalid expression says so in plain text and filters nothing.
  edit->setText("re:file(1");
  auto* hint = Find<QLabel>("LabelFilterHint");
  EXPECT_TRUE(hint->isVisible());
  // The line, its hint and the toggles fit the window's design width.
  EXPECT_LE(form.minimumSizeHint().width(), 734);
  EXPECT_EQ(hint->textFormat(), Qt::PlainText);
  EXPECT_TRUE(hint->text().contains("regular expression")) << hint->text().toStdString();
  EXPECT_EQ(form.RowCountText(), "305 rows");
  edit->setText("re:Special\\d+$");
  EXPECT_FALSE(hint->isVisible());
  ASSERT_TRUE(WaitFor([&] { return form.RowCountText() == "2 of 305 rows"; }))
      << form.RowCountText().toStdString();

  // Header clicks: Filename up, down, arrival again.
  ClickHeader(TChangeListModel::FilenameColumn);
  ASSERT_TRUE(WaitFor([&] { return !Shown().Busy(); }));
  EXPECT_EQ(Cell(0, TChangeListModel::FilenameColumn), "/data/Special300");
  ClickHeader(TChangeListModel::FilenameColumn);
  ASSERT_TRUE(WaitFor([&] { return !Shown().Busy(); }));
  EXPECT_EQ(Cell(0, TChangeListModel::FilenameColumn), "/data/Special301");
  EXPECT_EQ(View()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

  // Copy and the exports take what is shown, and the export's dialog says so.
  View()->selectRow(0);
  Find<QAction>("CopyFilename1")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/data/Special301");
  QString title;
  test::TempTree out;
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog& dialog) {
    title = dialog.Title;
    return QString::fromStdU16String(out.RootText(true) + u"shown.txt");
  };
  Find<QAction>("ExporttoTXT1")->trigger();
  EXPECT_EQ(title, "Export to TXT (only the rows the filter shows, in the order shown)");
  EXPECT_EQ(out.Read("shown.txt"),
            "2024-05-01 13:45:10\tAdded\t/data/Special301\r\n"
            "2024-05-01 13:45:10\tAdded\t/data/Special300\r\n");

  ClickHeader(TChangeListModel::FilenameColumn);
  EXPECT_FALSE(View()->horizontalHeader()->isSortIndicatorShown());
  Find<QAction>("Filter1")->setChecked(false);  // hidden, it filters nothing
  EXPECT_TRUE(Shown().Forwards());
  // The selected row stays selected through every new order and filter.
  const QModelIndexList selected = View()->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(Cell(selected.first().row(), TChangeListModel::FilenameColumn), "/data/Special301");
  EXPECT_EQ(form.RowCountText(), "305 rows");
  Find<QAction>("ExporttoTXT1")->trigger();
  EXPECT_EQ(title, "Export to TXT");

  // Follow Newest, off by default: the list stays where it is; on, the newest row is in view.
  View()->scrollToTop();
  Add(5);
  test::RunFor(50);
  EXPECT_FALSE(InView(Shown().rowCount() - 1));
  Find<QAction>("FollowNewest1")->setChecked(true);
  EXPECT_TRUE(WaitFor([&] { return InView(Shown().rowCount() - 1); }));
  Add(50);
  EXPECT_TRUE(WaitFor([&] { return InView(Shown().rowCount() - 1); }));
  // Newest first: the newest is the top row, and there it stays.
  ClickHeader(TChangeListModel::DatetimeColumn);
  ClickHeader(TChangeListModel::DatetimeColumn);
  ASSERT_TRUE(WaitFor([&] { return !Shown().Busy(); }));
  View()->scrollToBottom();
  Add(1);
  EXPECT_EQ(Cell(0, TChangeListModel::FilenameColumn), "/data/file360");
  EXPECT_TRUE(WaitFor([&] { return InView(0); }));
}

// Ctrl+F, Esc, Home and End. A key reaches the shortcuts through the window that has the
// keyboard focus; where the display gives none (Wine's null driver), this cannot be shown.
TEST_F(ListView, KeysOpenFocusAndClearTheFilterAndReachTheEnds) {
  form.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return form.isActiveWindow(); }));
  if (!WaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 5000)) {
    GTEST_SKIP() << "no window has the keyboard focus on this display";
  }
  Add(200);
  auto* edit = Find<QLineEdit>("EditFilter");
  View()->setFocus();
  Press(View(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Find<QWidget>("PanelFilter")->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), edit);
  EXPECT_TRUE(Find<QAction>("Filter1")->isChecked());
  Type(edit, "file19");
  ASSERT_TRUE(WaitFor([&] { return form.RowCountText() == "11 of 200 rows"; }));
  Press(edit, Qt::Key_Escape);  // clears
  EXPECT_EQ(edit->text(), "");
  EXPECT_TRUE(Find<QWidget>("PanelFilter")->isVisible());
  EXPECT_EQ(form.RowCountText(), "200 rows");
  Press(edit, Qt::Key_Escape);  // empty: hides
  EXPECT_FALSE(Find<QWidget>("PanelFilter")->isVisible());
  EXPECT_FALSE(Find<QAction>("Filter1")->isChecked());

  View()->setFocus();
  Press(View(), Qt::Key_End);
  EXPECT_EQ(View()->currentIndex().row(), 199);
  EXPECT_TRUE(InView(199));
  Press(View(), Qt::Key_Home);
  EXPECT_EQ(View()->currentIndex().row(), 0);
  EXPECT_TRUE(InView(0));
  ASSERT_EQ(View()->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(View()->selectionModel()->selectedRows().first().row(), 0);
}

}  // namespace
}  // namespace fw
