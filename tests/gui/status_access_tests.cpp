// The status bar's activity strip, and what assistive technology reads of the main window:
// a name for every control, the list's rows as "time, event, path".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include "gui/activity_strip.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/ui_font.h"
#include "gui_support.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::RunFor;
using test::TempTree;
using test::WaitFor;

// The strip's clock, set by the test; restored afterwards.
class FakeClock {
 public:
  FakeClock() {
    TActivityStrip::Clock() = [this] { return ms; };
  }
  ~FakeClock() { TActivityStrip::Clock() = saved_; }
  std::int64_t ms = 1'000'000'000;

 private:
  std::function<std::int64_t()> saved_ = TActivityStrip::Clock();
};

// Columns of the plot drawn in the active highlight colour, inside the plot's frame. The bars
// keep that colour whether the window is active or not.
int PlottedColumns(TActivityStrip& strip) {
  const QImage image = strip.grab().toImage();
  const QRgb bar = strip.palette().color(QPalette::Active, QPalette::Highlight).rgb();
  int columns = 0;
  for (int x = 1; x <= TActivityStrip::kSpanSeconds && x < image.width(); ++x) {
    for (int y = 2; y < image.height() - 2; ++y) {
      if (image.pixel(x, y) == bar) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

TEST(ActivityStrip, CountsEverySecondOfTheSpanAndStopsWhenItIsEmpty) {
  FakeClock clock;
  TActivityStrip strip;
  EXPECT_FALSE(strip.Ticking()) << "nothing listed yet: no timer";
  const std::int64_t t0 = clock.ms;
  const auto at = [&](double seconds, int changes) {
    clock.ms = t0 + static_cast<std::int64_t>(seconds * 1000);
    for (int i = 0; i < changes; ++i)
      strip.AddChange();
  };
  at(0.2, 3);
  at(0.9, 1);
  at(2.5, 2);
  EXPECT_TRUE(strip.Ticking());
  clock.ms = t0 + 3000;
  strip.Advance();
  EXPECT_EQ(strip.Rate(), 2);
  EXPECT_EQ(strip.RateText(), "2/s");
  EXPECT_EQ(strip.ChangesAt(1), 0);
  EXPECT_EQ(strip.ChangesAt(2), 4);

  // Long after: the oldest second has left the span, the newest is about to.
  clock.ms = t0 + 1000 * (TActivityStrip::kSpanSeconds + 2);
  strip.Advance();
  EXPECT_EQ(strip.Rate(), 0);
  EXPECT_EQ(strip.ChangesAt(TActivityStrip::kSpanSeconds - 1), 2);
  EXPECT_TRUE(strip.Ticking());
  clock.ms += 1000;
  strip.Advance();
  EXPECT_EQ(strip.ChangesAt(TActivityStrip::kSpanSeconds - 1), 0);
  EXPECT_FALSE(strip.Ticking()) << "an idle list runs no timer";

  // A burst after a long silence starts from an empty plot; Reset forgets it.
  clock.ms += 3'600'000;
  for (int i = 0; i < 1500; ++i)
    strip.AddChange();
  clock.ms += 1000;
  strip.Advance();
  EXPECT_EQ(strip.RateText(), "1,500/s");
  EXPECT_EQ(strip.accessibleDescription(), "1,500/s");
  strip.Reset();
  EXPECT_EQ(strip.Rate(), 0);
  EXPECT_FALSE(strip.Ticking());
}

class WindowStatus : public testing::Test {
 protected:
  template <class T>
  T* Find(const char* name) {
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  TChangeListModel& List() { return *form.ChangeList(); }
  void StartWatching() {
    Find<QLineEdit>("Edit1")->setText(QString::fromStdU16String(tree.RootText(true)));
    Find<QPushButton>("Button1")->click();
    ASSERT_EQ(Find<QPushButton>("Button1")->text(), "Stop");
    ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
      return WaitFor(
          [&] {
            List().Flush();
            return List().rowCount() > 0 &&
                   List().Filename(List().rowCount() - 1).endsWith(QString::fromStdString(probe));
          },
          200);
    }));
    List().Clear();
  }
  // Lists changes of a few new files; returns when all of them are shown.
  void ListSomeChanges() {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      tree.Write(name, "x");
    ASSERT_TRUE(WaitFor([&] {
      List().Flush();
      return List().rowCount() > 0 && List().Filename(List().rowCount() - 1).endsWith("c.txt");
    }));
  }

  FakeClock clock;
  TempTree tree;
  TAppForm form;
};

TEST_F(WindowStatus, TheStripPlotsTheListedRows) {
  TActivityStrip* strip = form.Activity();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->parentWidget(), static_cast<QWidget*>(form.statusBar()));
  form.show();
  StartWatching();
  strip->Reset();
  ListSomeChanges();
  RunFor(100);  // changes that come after the last name (Modified) are listed too
  List().Flush();
  const int rows = List().rowCount();
  clock.ms += 1000;
  strip->Advance();
  EXPECT_EQ(strip->Rate(), rows);
  EXPECT_EQ(strip->RateText(), QStringLiteral("%1/s").arg(rows));
  EXPECT_EQ(PlottedColumns(*strip), 1);
  // Another window taking the focus leaves the bar as it was (where the platform moves it).
  QWidget other;
  other.show();
  other.activateWindow();
  if (WaitFor([&] { return !form.isActiveWindow(); }, 2000)) {
    EXPECT_EQ(PlottedColumns(*strip), 1) << "with the window inactive";
  }

  clock.ms += 1000 * (TActivityStrip::kSpanSeconds + 1);
  strip->Advance();
  EXPECT_EQ(PlottedColumns(*strip), 0);
  EXPECT_FALSE(strip->Ticking());
  EXPECT_EQ(strip->RateText(), "0/s");
}

// The permanent field tells how far watching the tree has got: a real tree, watched to the end,
// then what a long start shows on the way; Stop empties it.
TEST_F(WindowStatus, TheWatchProgressFieldCountsTheFoldersWatched) {
  for (const char* dir : {"a/x", "a/y", "b/x", "b/y", "c"})
    tree.MakeDir(dir);
  auto* field = Find<QLabel>("StatusBarWatch");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->parentWidget(), static_cast<QWidget*>(form.statusBar()));
  form.show();
  StartWatching();
  // Linux counts the folders (the root and 7 below it); Windows watches the tree as a whole.
  ASSERT_TRUE(WaitFor([&] { return form.WatchProgressText().startsWith("Watch complete"); }));
  EXPECT_TRUE(form.WatchProgressText() == "Watch complete: 8 folders" ||
              form.WatchProgressText() == "Watch complete")
      << form.WatchProgressText().toStdString();
  // Folders made, then removed, while watching count too: the field says what is watched now.
  if (form.WatchProgressText() != "Watch complete") {
    tree.MakeDir("c/new1");
    tree.MakeDir("c/new1/deeper");
    ASSERT_TRUE(WaitFor([&] { return form.WatchProgressText() == "Watch complete: 10 folders"; }))
        << form.WatchProgressText().toStdString();
    tree.Remove("a");
    ASSERT_TRUE(WaitFor([&] { return form.WatchProgressText() == "Watch complete: 7 folders"; }))
        << form.WatchProgressText().toStdString();
  }

  const struct {
    TWatchProgress progress;
    const char* shown;
  } cases[] = {
      {{0, false}, "Watching folders... 0 so far"},
      {{12345, false}, "Watching folders... 12,345 so far"},
      {{1, true}, "Watch complete: 1 folder"},
      {{20001, true}, "Watch complete: 20,001 folders"},
      {{-1, true}, "Watch complete"},
      {{0, false, true}, "Watch ended"},
  };
  for (const auto& c : cases) {
    form.DirectoryWatchProgress(nullptr, c.progress);
    EXPECT_EQ(form.WatchProgressText(), c.shown);
  }
  Find<QPushButton>("Button1")->click();
  EXPECT_EQ(form.WatchProgressText(), "");
}

QString AccessibleName(QObject* object) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
  return a != nullptr ? a->text(QAccessible::Name) : QString();
}

TEST_F(WindowStatus, EveryControlHasAnAccessibleName) {
  form.show();
  QStringList unnamed;
  for (QWidget* w : form.findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
                         qobject_cast<TActivityStrip*>(w);
    // Controls of the design carry names; parts that Qt makes inside them are named by Qt.
    if (!control || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
    if (AccessibleName(w).trimmed().isEmpty()) unnamed << w->objectName();
  }
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
  // Labels name the boxes beside them; the picker button is named although it shows an icon.
  EXPECT_EQ(AccessibleName(Find<QLineEdit>("Edit1")), "Directory:");
  EXPECT_EQ(AccessibleName(Find<QLineEdit>("Edit3")), "Include Patterns:");
  EXPECT_EQ(AccessibleName(Find<QLineEdit>("Edit4")), "Exclude Patterns:");
  // A combo box: Qt reads the label through the label relation (on Linux its name is its item).
  QStringList labels;
  for (const auto& [other, relation] :
       QAccessible::queryAccessibleInterface(Find<QComboBox>("ComboBox1"))
           ->relations(QAccessible::Label)) {
    labels << other->text(QAccessible::Name);
  }
  EXPECT_EQ(labels, QStringList{"Event:"});
  EXPECT_EQ(AccessibleName(Find<QLineEdit>("Edit2")), "File:");
  EXPECT_EQ(AccessibleName(Find<QPushButton>("Button7")), "Select folder");
  EXPECT_EQ(AccessibleName(form.Activity()), "Changes per second");
  EXPECT_EQ(AccessibleName(Find<QLabel>("StatusBarWatch")), "Watch progress");
}

TEST_F(WindowStatus, ARowIsReadAsTimeEventPath) {
  form.show();
  StartWatching();
  ListSomeChanges();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Find<QTableView>("ListView1"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->text(QAccessible::Name), "Changes");
  QAccessibleTableInterface* table = list->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->rowCount(), List().rowCount());
  for (int row = 0; row < table->rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < 3; ++column)
      cells << table->cellAt(row, column)->text(QAccessible::Name);
    EXPECT_EQ(cells.join(", "),
              List().Timestamp(row) + ", " + List().Event(row) + ", " + List().Filename(row));
  }
  EXPECT_EQ(table->columnDescription(0), "Datetime");
  EXPECT_EQ(table->columnDescription(2), "Filename");
}

TEST(UiFont, AMissingWindowsDialogFontIsReplacedByASansFontThatExists) {
  struct Case {
    const char* requested;
    const char* resolved;
    QStringList installed;
    const char* expected;
  };
  const Case cases[] = {
      {"Segoe UI", "Segoe UI", {"Segoe UI", "Tahoma"}, ""},
      {"MS Shell Dlg 2", "Tahoma", {"Segoe UI", "Tahoma"}, ""},
      // Wine without Windows fonts (Debian's fallback family).
      {"MS Shell Dlg",
       "DejaVu Math TeX Gyre",
       {"DejaVu Sans", "DejaVu Math TeX Gyre"},
       "DejaVu Sans"},
      {"Tahoma", "DejaVu Math TeX Gyre", {"Liberation Sans"}, "Liberation Sans"},
      {"MS Shell Dlg", "Noto Sans Math", {}, ""},
      // Linux: fontconfig's names resolve to other families by design.
      {"Sans Serif", "DejaVu Sans", {"DejaVu Sans"}, ""},
  };
  for (const Case& c : cases) {
    const auto installed = [&](const QString& family) { return c.installed.contains(family); };
    EXPECT_EQ(ReplacementUiFontFamily(c.requested, c.resolved, installed), c.expected)
        << c.requested << " -> " << c.resolved;
  }
}

}  // namespace
}  // namespace fw
