// The main window on the offscreen platform: start-up, Start and Stop, the change list,
// the auto-save log, errors, drops and the folder picker.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>
#include <map>

#include "app/app_globals.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/image_list.h"
#include "gui/message_box.h"
#include "gui_support.h"
#include "platform/files.h"
#include "services/app_identity.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::RunFor;
using test::TempTree;
using test::WaitFor;
using test::WhenBoxAppears;

// Turns the engine's UTF-16 strings (root texts, paths, folder names) into QString, so they can be
// compared with what the widgets and the model hold.
QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

// Each test gets a fresh settings sandbox, two temporary trees and its own form. The watched
// folder is tree; side holds logs and a second folder. Members are built in declaration order, so
// the real dialogs are saved before the form exists. They are destroyed in reverse order, so the
// form goes first and the dialogs are restored last.
class Window : public testing::Test {
 protected:
  template <class T>
  T* Find(const char* name) {
    // Looks a widget up by object name anywhere under the form. A missing one is recorded as a
    // failure with its name, and null is still returned to the caller.
    T* w = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
  // The helpers read the model behind the table directly, not through the view, so rows are found
  // by their data rather than by what is painted.
  TChangeListModel& List() { return *form.ChangeList(); }

  // Starts watching the temporary folder and waits until a probe file is listed; the list is
  // then emptied again.
  void StartWatching() {
    // RootText(true) ends in the path delimiter, as the Filename check in the row test shows (root
    // text plus "new.txt").
    Edit("Edit1")->setText(tree.RootText(true).empty() ? QString() : Q(tree.RootText(true)));
    // Start must have switched the button to "Stop" before probing. Otherwise the probes below
    // would wait for changes nobody watches.
    Button("Button1")->click();
    ASSERT_EQ(Button("Button1")->text(), "Stop");
    // The callback tells ProbeUntilSeen whether one probe name showed up in the list within a
    // short wait of 200.
    ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
      return WaitFor([&] { return Contains(probe); }, 200);
    }));
    // Emptying the list here means each test sees only rows for the changes it makes itself, not
    // the probes.
    List().Clear();
  }
  bool Contains(const std::string& name) {
    // Flush runs before the rows are counted, as Append is followed by Flush in the key test. This
    // way the count includes what the model has already been handed.
    List().Flush();
    for (int r = 0; r < List().rowCount(); ++r) {
      // A suffix match is used because rows hold full paths; a short name such as "b.txt" would
      // also match a row ending in "ab.txt".
      if (List().Filename(r).endsWith(QString::fromStdString(name))) return true;
    }
    return false;
  }
  // Returns the first row whose event text and filename suffix both match, or -1. Rows are
  // appended in handling order, so this is the earliest such report.
  int RowOf(const QString& event, const std::string& name) {
    List().Flush();
    for (int r = 0; r < List().rowCount(); ++r) {
      if (List().Event(r) == event && List().Filename(r).endsWith(QString::fromStdString(name))) {
        return r;
      }
    }
    return -1;
  }
  // Sends a drag-enter and then a drop straight to the form, with one file URL per path.
  void Drop(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths)
      urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // The form must accept the drag-enter; a window that refuses it never gets the drop in a real
    // drag.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    // The mime data stays owned here and is freed only after both events have been handled, since
    // neither event was given ownership.
    delete mime;
  }

  // Tests replace the window's dialogs; every test starts with the real ones.
  struct RestoreDialogs {
    // Copies the static dialog hooks at construction and writes them back at destruction. A test's
    // SaveFile or PickFolder lambda captures that test's locals, so it must not outlive the test.
    TAppForm::TDialogs saved = TAppForm::Dialogs();
    ~RestoreDialogs() { TAppForm::Dialogs() = saved; }
  } restoreDialogs;
  // Settings written by the form go into this sandbox, so one test's choices do not carry into the
  // next.
  test::SettingsSandbox sandbox;
  TempTree tree, side;
  // Declared last, so it is built after the trees and the sandbox it may depend on, and destroyed
  // before them.
  TAppForm form;
};

TEST_F(Window, StartUpState) {
  EXPECT_EQ(form.windowTitle(), "HALVERN - Foldwatch");
  EXPECT_EQ(AppVersion, u"2.0");
  EXPECT_EQ(Edit("Edit1")->text(), Q(DefaultWatchFolder()));
  EXPECT_EQ(Button("Button1")->text(), "Start");
  EXPECT_TRUE(Button("Button1")->font().bold());
  EXPECT_EQ(form.StatusText(), "");
  EXPECT_TRUE(Find<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxAutoSave")->isChecked());
  EXPECT_TRUE(Edit("EditAutoSave")->isHidden());
  EXPECT_TRUE(Button("ButtonBrowse")->isHidden());
  EXPECT_EQ(Edit("Edit3")->text(), "*");
  EXPECT_EQ(Edit("Edit4")->text(), "*.zip;*.rar");
  EXPECT_FALSE(Button("Button7")->icon().isNull());
  auto* list = Find<QTableView>("ListView1");
  EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Datetime");
  EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Event");
  EXPECT_EQ(list->model()->headerData(2, Qt::Horizontal).toString(), "Filename");
  // 180 and 90 are the Datetime and Event widths; the Filename column's width is not checked.
  EXPECT_EQ(list->columnWidth(0), 180);
  EXPECT_EQ(list->columnWidth(1), 90);
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_FALSE(Find<QWidget>("PanelActions")->isHidden());
  EXPECT_TRUE(Find<QTreeWidget>("ListView2")->isHidden());
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "Added");
  // Five event kinds, with Added as the first and preselected one.
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->count(), 5);
  EXPECT_EQ(Edit("Edit2")->text(), "[None]");
  auto* exit = Find<QAction>("Exit1");
  EXPECT_EQ(exit->text(), "E&xit");
  EXPECT_FALSE(exit->icon().isNull());
  auto* help = Find<QAction>("Help2");
  EXPECT_EQ(help->text(), "Online &Help");
  EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_FALSE(help->icon().isNull());
  // The action exists but is hidden, so Find succeeds while the item is not shown.
  EXPECT_FALSE(Find<QAction>("Language1")->isVisible());
  EXPECT_EQ(TAppForm::HelpPageAddress(), "https://www.halvern.example/help/foldwatch/");
}

TEST_F(Window, StartAndStopLockTheControlsAndSayItInTheStatusBar) {
  // These are the controls that pick the folder and the log. They must not change under a running
  // watch.
  const char* locked[] = {"Edit1",        "Label1",      "Button7", "CheckBox1", "CheckBoxAutoSave",
                          "EditAutoSave", "ButtonBrowse"};
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  Button("Button1")->click();
  EXPECT_EQ(Button("Button1")->text(), "Stop");
  EXPECT_EQ(form.StatusText(), "Monitoring started");
  EXPECT_TRUE(form.DirectoryWatch()->Running());
  // Each disabled control is named in the failure message, so a missing lock points at its widget.
  for (const char* name : locked)
    EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
  // The patterns, the actions panel and the menus stay usable.
  EXPECT_TRUE(Edit("Edit3")->isEnabled());
  EXPECT_TRUE(Edit("Edit4")->isEnabled());
  EXPECT_TRUE(Find<QComboBox>("ComboBox1")->isEnabled());
  // A second click on the same button stops the watch and unlocks everything in the same list.
  Button("Button1")->click();
  EXPECT_EQ(Button("Button1")->text(), "Start");
  EXPECT_EQ(form.StatusText(), "Monitoring stopped");
  EXPECT_FALSE(form.DirectoryWatch()->Running());
  for (const char* name : locked)
    EXPECT_TRUE(Find<QWidget>(name)->isEnabled()) << name;
}

TEST_F(Window, ChangesAppearAsRowsWithTheirTextsAndIcons) {
  StartWatching();
  // Each change waits for its own row before the next change is made. This keeps the write,
  // append, rename and remove from being reported together or out of step.
  tree.Write("new.txt", "x");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "new.txt") >= 0; }));
  tree.Append("new.txt", "more");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Modified", "new.txt") >= 0; }));
  // A rename yields two rows, RenamedOld under the old name and RenamedNew under the new one; both
  // are checked below with picture 54.
  tree.Rename("new.txt", "renamed.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("RenamedNew", "renamed.txt") >= 0; }));
  tree.Remove("renamed.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Removed", "renamed.txt") >= 0; }));
  const int added = RowOf("Added", "new.txt");
  // Picture indexes: 50 Added, 51 Removed, 52 Modified, 54 for both sides of a rename.
  EXPECT_EQ(List().ImageIndex(added), 50);
  EXPECT_EQ(List().ImageIndex(RowOf("Modified", "new.txt")), 52);
  EXPECT_EQ(List().ImageIndex(RowOf("RenamedOld", "new.txt")), 54);
  EXPECT_EQ(List().ImageIndex(RowOf("RenamedNew", "renamed.txt")), 54);
  EXPECT_EQ(List().ImageIndex(RowOf("Removed", "renamed.txt")), 51);
  EXPECT_EQ(List().Filename(added), Q(tree.RootText(true)) + "new.txt");
  // Four-digit year, two dashes, two two-digit fields, a space, then three two-digit fields and
  // two colons: 10 + 1 + 8 = 19 characters.
  EXPECT_EQ(List().Timestamp(added).size(), 19);  // yyyy-mm-dd hh:nn:ss
  const QModelIndex first = List().index(added, 0);
  EXPECT_FALSE(List().data(first, Qt::DecorationRole).value<QIcon>().isNull());
  // Appended in the order of handling, never sorted.
  EXPECT_LT(added, RowOf("Removed", "renamed.txt"));
}

// A folder's row and a file's row are told apart by their pictures, from what the engine knew
// when the change was made (also once the folder is gone).
TEST_F(Window, AFolderAndAFileAreToldApartByTheirRowsPictures) {
  StartWatching();
  tree.MakeDir("sub");
  tree.Write("f.txt", "x");
  // A folder and a file are made at once, and both rows must be present before their pictures are
  // compared.
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "sub") >= 0 && RowOf("Added", "f.txt") >= 0; }));
  const int folder = RowOf("Added", "sub"), file = RowOf("Added", "f.txt");
  // Renders a row's decoration at 16 by 16 so two pictures can be compared pixel for pixel.
  const auto picture = [&](int row) {
    return List()
        .data(List().index(row, 0), Qt::DecorationRole)
        .value<QIcon>()
        .pixmap(16, 16)
        .toImage();
  };
  // Linux says the kind with each change; where a read of Windows' reports does not, the
  // picture looks at the path once.
  EXPECT_NE(picture(folder), picture(file));
  // A folder row does not simply reuse the plain Added picture at index 50, so the folder look is
  // something more than the image-list entry.
  EXPECT_NE(picture(folder), ImageListIcon(50).pixmap(16, 16).toImage());
  EXPECT_EQ(List().Kind(folder), TEntryKind::Folder);
  EXPECT_EQ(List().Kind(file), TEntryKind::File);
  tree.Remove("sub");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Removed", "sub") >= 0; }));
  const int removed = RowOf("Removed", "sub");
  // A removed entry's kind is what the engine knew; a path that is gone is not looked at.
  EXPECT_EQ(List().Kind(removed),
            PathDelimiter() == u'/' ? TEntryKind::Folder : TEntryKind::Unknown);
  if (PathDelimiter() != u'/') {
    EXPECT_EQ(picture(removed), ImageListIcon(List().ImageIndex(removed)).pixmap(16, 16).toImage());
  }
}

TEST_F(Window, StartEmptiesTheListAndAnEmptyIncludeBoxBecomesStar) {
  StartWatching();
  tree.Write("one.txt");
  ASSERT_TRUE(WaitFor([&] { return Contains("one.txt"); }));
  // Stopping leaves the rows in place; only the next Start empties them.
  Button("Button1")->click();  // stop: the list stays
  EXPECT_GT(List().rowCount(), 0);
  // An empty include box is put back to "*" by Start, before watching begins.
  Edit("Edit3")->setText("");
  Button("Button1")->click();
  EXPECT_EQ(Edit("Edit3")->text(), "*");
  EXPECT_EQ(List().rowCount(), 0);
  EXPECT_EQ(form.StatusText(), "Monitoring started");
}

TEST_F(Window, PatternsEditedWhileMonitoringApplyToTheNextChange) {
  StartWatching();
  // This box holds the excludes (its default is "*.zip;*.rar"). Replacing it with "*.tmp" lets zip
  // files through and holds tmp files back.
  Edit("Edit4")->setText("*.tmp");
  tree.Write("skip.tmp");
  tree.Write("keep.zip");
  // skip.tmp is written first, so by the time keep.zip is listed, skip.tmp's change has had its
  // turn to be listed.
  ASSERT_TRUE(WaitFor([&] { return Contains("keep.zip"); }));
  EXPECT_FALSE(Contains("skip.tmp"));
}

TEST_F(Window, AnEmptyFolderBoxGivesTheStandardErrorAndStaysIdle) {
  Edit("Edit1")->setText("");
  // The box watcher is armed before the click, because the box appears during the click itself.
  auto box = WhenBoxAppears();
  Button("Button1")->click();
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->text, "Please specify a directory to watch.");
  EXPECT_EQ(box->title, "Foldwatch");
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  EXPECT_EQ(Button("Button1")->text(), "Start");
  EXPECT_TRUE(Edit("Edit1")->isEnabled());
  EXPECT_EQ(form.StatusText(), "");
}

TEST_F(Window, AFolderThatCannotBeOpenedGivesItsErrorAndStaysIdle) {
  const QString missing = Q(tree.RootText(true)) + "missing";
  Edit("Edit1")->setText(missing);
  auto box = WhenBoxAppears();
  Button("Button1")->click();
  ASSERT_TRUE(box->seen);
  // The message quotes the folder exactly as typed, followed by its error code.
  EXPECT_TRUE(box->text.startsWith("Error trying to create file handle for \"" + missing +
                                   "\". Error code: "))
      << box->text.toStdString();
  // The code and the system's words for it.
  EXPECT_TRUE(box->text.contains(QRegularExpression(R"(Error code: [0-9]+ \(.+\)\.$)")))
      << box->text.toStdString();
  // The failed start leaves the button on Start and the watch idle.
  EXPECT_EQ(Button("Button1")->text(), "Start");
}

TEST_F(Window, AutoSaveWithAnEmptyBoxIsTurnedOffAndMonitoringStartsWithoutALog) {
  // The log turned on with a file, whose name is then deleted from the box.
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) {
    return Q(side.RootText(true)) + "log.csv";
  };
  Find<QCheckBox>("CheckBoxAutoSave")->click();
  ASSERT_TRUE(Find<QCheckBox>("CheckBoxAutoSave")->isChecked());
  // The box is emptied after the tick. At Start, an empty log box turns auto-save off and hides
  // the box, instead of failing.
  Edit("EditAutoSave")->clear();
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  Button("Button1")->click();
  EXPECT_FALSE(Find<QCheckBox>("CheckBoxAutoSave")->isChecked());
  EXPECT_TRUE(Edit("EditAutoSave")->isHidden());
  EXPECT_EQ(Button("Button1")->text(), "Stop");
  // No log file is made when auto-save was turned off at Start.
  EXPECT_FALSE(side.Exists("log.csv"));
}

TEST_F(Window, AutoSaveCreatesTheLogWithItsHeaderAndAppendsEveryListedChange) {
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) {
    return Q(side.RootText(true)) + "log.csv";
  };
  Find<QCheckBox>("CheckBoxAutoSave")->click();
  EXPECT_FALSE(Edit("EditAutoSave")->isHidden());
  EXPECT_EQ(Edit("EditAutoSave")->text(), Q(side.RootText(true)) + "log.csv");
  StartWatching();
  tree.Write("a,b.txt");
  ASSERT_TRUE(WaitFor([&] { return Contains("a,b.txt"); }));
  const std::string log = side.Read("log.csv");
  // An rfind from offset 0 that returns 0 means the file starts with the header, CRLF included.
  EXPECT_EQ(log.rfind("Datetime,Event,Filename\r\n", 0), 0u) << log;
  // The file name holds a comma, so the filename field is quoted. The search looks for ",Added,"
  // followed by an opening quote and the watched root path.
  EXPECT_NE(log.find(",Added,\"" + tree.Root().string()), std::string::npos) << log;
  // Stop and start again: the existing file is continued, with no second header.
  Button("Button1")->click();
  Button("Button1")->click();
  EXPECT_EQ(side.Read("log.csv").rfind("Datetime", 0), 0u);
  // A second "Datetime" found anywhere after offset 0 would be a repeated header from the restart.
  EXPECT_EQ(side.Read("log.csv").find("Datetime", 1), std::string::npos);
}

TEST_F(Window, ALogFolderThatCannotBeWrittenRefusesToStart) {
  StartWatching();
  tree.Write("kept.txt");
  ASSERT_TRUE(WaitFor([&] { return Contains("kept.txt"); }));
  Button("Button1")->click();
  // The log lies in a folder that does not exist, so opening it for writing fails.
  const QString log = Q(side.RootText(true)) + "missing" + QChar(PathDelimiter()) + "log.csv";
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) { return log; };
  Find<QCheckBox>("CheckBoxAutoSave")->click();
  auto box = WhenBoxAppears();
  // The watch was stopped just before, so this click is a fresh Start that must be refused.
  Button("Button1")->click();
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->title, "ERROR");
  EXPECT_EQ(box->text, "Cannot write to file: " + log);
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  EXPECT_EQ(Button("Button1")->text(), "Start");
  // The rows from the earlier watch survive the refused start.
  EXPECT_TRUE(Contains("kept.txt"));  // the list was not emptied
}

// A start that fails (here: the folder does not exist) loses nothing: the rows of the last
// watch stay.
TEST_F(Window, AStartThatFailsKeepsTheRowsOfTheLastWatch) {
  StartWatching();
  tree.Write("kept.txt");
  ASSERT_TRUE(WaitFor([&] { return Contains("kept.txt"); }));
  Button("Button1")->click();
  // The folder box now names a folder in side that does not exist.
  Edit("Edit1")->setText(Q(side.RootText(true)) + "missing");
  auto box = WhenBoxAppears();
  Button("Button1")->click();
  ASSERT_TRUE(box->seen);
  EXPECT_TRUE(box->text.startsWith("Error trying to create file handle for"))
      << box->text.toStdString();
  EXPECT_EQ(Button("Button1")->text(), "Start");
  // The earlier rows are still there after the start failed.
  EXPECT_TRUE(Contains("kept.txt"));
}

TEST_F(Window, AnInvalidPatternGivesItsErrorWhileMonitoringGoesOn) {
  StartWatching();
  // A lone "[" makes the exclude pattern invalid. The error shows only when a change is matched
  // against it, hence the file written next.
  Edit("Edit4")->setText("[");
  auto box = WhenBoxAppears();
  tree.Write("a.txt");
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_EQ(box->text, "'[' is an invalid mask at (2).");
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  // The error does not stop the watch; the button still reads Stop.
  EXPECT_EQ(Button("Button1")->text(), "Stop");
  // With a valid pattern again, the next change is listed as usual: b.txt is not excluded by
  // "*.zip".
  Edit("Edit4")->setText("*.zip");
  tree.Write("b.txt");
  EXPECT_TRUE(WaitFor([&] { return Contains("b.txt"); }));
}

// Each change that meets a faulty pattern fails the same way: one box, which counts the others,
// instead of a box on a box for every change (thousands of them overflow the stack).
TEST_F(Window, RepeatedErrorsOfOneCauseShareOneBoxThatCountsThem) {
  StartWatching();
  Edit("Edit4")->setText("[");
  // Counts message boxes that are visible right now among all top-level widgets.
  auto visibleBoxes = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) ++n;
    }
    return n;
  };
  // The most boxes seen open at any sample while the flood of changes runs; it should stay at one.
  int mostBoxesOpen = 0;
  QString counted;
  // Each new file is at least one change (Windows also reports the write as Modified).
  const QRegularExpression countText(
      "^This happened (\\d+) more times since this message appeared\\.$");
  // Reads the repeat count out of the box's informative text, or 0 when the text does not match.
  auto repeats = [&](const QString& text) {
    const auto m = countText.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  // This runs while the first box is open. It writes 300 files, each failing on the bad pattern,
  // and waits until the box reports at least 300 repeats, sampling the open boxes on every poll.
  auto box = WhenBoxAppears([&](QMessageBox* open) {
    for (int i = 0; i < 300; ++i)
      tree.Write("f" + std::to_string(i));
    WaitFor([&] {
      mostBoxesOpen = std::max(mostBoxesOpen, visibleBoxes());
      return repeats(open->informativeText()) >= 300;
    });
    counted = open->informativeText();
  });
  // The first write raises the first box, which starts the callback above.
  tree.Write("first.txt");
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_EQ(box->text, "'[' is an invalid mask at (2).");
  EXPECT_EQ(mostBoxesOpen, 1);
  EXPECT_GE(repeats(counted), 300) << counted.toStdString();
  EXPECT_EQ(Button("Button1")->text(), "Stop");
}

TEST_F(Window, ChangesAreStillListedWhileABoxIsOpen) {
  StartWatching();
  bool listedMeanwhile = false;
  // While the box is open, a new file must still be listed; this is checked inside the callback.
  auto box = WhenBoxAppears([&](QMessageBox*) {
    tree.Write("during.txt");
    listedMeanwhile = WaitFor([&] { return Contains("during.txt"); });
  });
  // The watch error is raised by calling the handler directly with a code and a description; the
  // watch itself has not failed.
  form.DirectoryWatchError(form.DirectoryWatch(), 1022, u"Too many changes");
  ASSERT_TRUE(box->seen);
  EXPECT_TRUE(listedMeanwhile);
  EXPECT_EQ(box->text, "Error with code 1022 and description: Too many changes");
  EXPECT_EQ(box->title, "Foldwatch");
  // A watch error shows no icon, unlike the other error boxes.
  EXPECT_EQ(box->icon, QMessageBox::NoIcon);
}

TEST_F(Window, DroppingAFileGivesItsFolderAndTheLastOfSeveralWins) {
  tree.MakeDir("one");
  tree.MakeDir("two");
  tree.MakeDir("three");
  tree.Write("one/file.txt");
  const QChar d(PathDelimiter());
  // Dropping a file puts its parent folder, with a trailing delimiter, into the folder box.
  Drop({Q(tree.Path("one/file.txt").u16string())});
  EXPECT_EQ(Edit("Edit1")->text(), Q(tree.Path("one").u16string()) + d);
  // Of several dropped folders, the last one ends up in the box.
  Drop({Q(tree.Path("one").u16string()), Q(tree.Path("two").u16string()),
        Q(tree.Path("three").u16string())});
  EXPECT_EQ(Edit("Edit1")->text(), Q(tree.Path("three").u16string()) + d);
  // While monitoring, drops are ignored.
  Button("Button1")->click();
  Drop({Q(tree.Path("one").u16string())});
  EXPECT_EQ(Edit("Edit1")->text(), Q(tree.Path("three").u16string()) + d);
}

// The texts of boxes and of the status bar come from outside (names, paths, a system's error
// text): shown as plain text whatever markup they hold, and no link in them opens anything.
TEST_F(Window, BoxesShowTheirTextsAsPlainTextAndOpenNoLink) {
  // The text carries a link and heading markup. It must reach the screen as the literal
  // characters, not as rendered markup.
  const QString tagged = R"(<a href="file:///nonexistent/run.bat"><h1>Q3 report: read it</h1></a>)";
  // The markup is part of a log path inside a folder that does not exist, so the failed log
  // message also carries it.
  const QString log = Q(side.RootText(true)) + "missing" + QChar(PathDelimiter()) + tagged;
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) { return log; };
  const struct {
    const char* name;
    std::function<void()> raise;
    QString shown;
    bool repeat = false;  // asked for again while open: the count of repeats is shown too
  } cases[] = {
      {"a message box", [&] { ShowMessageBox(&form, "Title", tagged, TBoxIcon::Warning); }, tagged,
       true},
      {"a confirmation",
       [&] {
         // Shows the markup as the body of a question box with custom Yes and No labels.
         ShowCustomMessageDialog(&form, tagged, TBoxIcon::Question,
                                 QMessageBox::Yes | QMessageBox::No, "Caption", {"Yes", "No"});
       },
       tagged},
      {"the standard error box", [&] { ShowStandardError(&form, tagged); }, tagged + "."},
      {"an error of the watch",
       [&] { form.DirectoryWatchError(form.DirectoryWatch(), 5, tagged.toStdU16String()); },
       "Error with code 5 and description: " + tagged},
      {"a log that cannot be written",
       [&] {
         Find<QCheckBox>("CheckBoxAutoSave")->click();
         Edit("Edit1")->setText(Q(tree.RootText(true)));
         Button("Button1")->click();
       },
       "Cannot write to file: " + log},
  };
  // Each case records the links opened while its box is up; the record must stay empty.
  for (const auto& c : cases) {
    test::OpenedLinks opened;
    auto box = WhenBoxAppears([&](QMessageBox* open) {
      // The same message is asked for again while its box is open, which adds the repeat-count
      // text. That label is then checked as plain text too.
      if (c.repeat) ShowMessageBox(&form, open->windowTitle(), open->text(), TBoxIcon::Warning);
      auto* label = open->findChild<QLabel*>("qt_msgbox_label");
      ASSERT_NE(label, nullptr);
      // What is read out is what is shown: the tags as they are.
      EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), c.shown)
          << c.name;
      for (QLabel* any : open->findChildren<QLabel*>())
        EXPECT_EQ(any->textFormat(), Qt::PlainText) << c.name << " " << any->text().toStdString();
      // Clicks across the label, which would follow any link that got rendered.
      test::ClickAcross(label);
    });
    // The last case ticks auto-save, which goes through the SaveFile hook to the log path above,
    // and then fails to start on it.
    c.raise();
    EXPECT_TRUE(box->seen) << c.name;
    EXPECT_EQ(opened.links, QStringList()) << c.name;
  }
  // The status bar labels show outside texts too, so they must be plain text as well.
  for (const char* field : {"StatusBar1Panel0", "StatusBarWatch"})
    EXPECT_EQ(Find<QLabel>(field)->textFormat(), Qt::PlainText) << field;
}

// Enter in the folder box presses Start, as the button would.
TEST_F(Window, EnterInTheFolderBoxStartsWatching) {
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Return is sent straight to the folder box. The button reading Stop afterwards shows it acted
  // as Start.
  QApplication::sendEvent(Edit("Edit1"), &enter);
  ASSERT_EQ(Button("Button1")->text(), "Stop");
  EXPECT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
    return WaitFor([&] { return Contains(probe); }, 200);
  }));
}

// Every menu and item can be reached by its letter, one letter per item of a menu; the window's
// keys are each for one command and none a text box takes for itself.
TEST_F(Window, MenusHaveMnemonicsAndItsKeysAreItsOwn) {
  // For every non-separator item, the &-letter must exist and be unique within that one menu.
  auto letters = [](const QList<QAction*>& items, const char* menu) {
    QStringList seen;
    for (const QAction* item : items) {
      if (item->isSeparator()) continue;
      // QKeySequence::mnemonic gives the Alt sequence for the & letter, or an empty sequence when
      // there is none.
      const QString key = QKeySequence::mnemonic(item->text()).toString();
      EXPECT_FALSE(key.isEmpty()) << menu << ": " << item->text().toStdString();
      EXPECT_FALSE(seen.contains(key)) << menu << ": " << item->text().toStdString();
      seen << key;
    }
  };
  letters(form.menuBar()->actions(), "the menu bar");
  for (const char* menu : {"File1", "View1", "Settings1", "Help1", "PopupMenu1", "PopupMenu2"})
    letters(Find<QMenu>(menu)->actions(), menu);

  std::map<QString, QString> keys;
  for (const QAction* item : form.findChildren<QAction*>()) {
    for (const QKeySequence& key : item->shortcuts()) {
      // A shortcut already in the map belongs to another action; emplace then fails, and both
      // action names are reported.
      const auto [at, fresh] = keys.emplace(key.toString(), item->objectName());
      EXPECT_TRUE(fresh) << key.toString().toStdString() << ": " << at->second.toStdString()
                         << " and " << item->objectName().toStdString();
    }
  }
  // A line edit accepts ShortcutOverride for keys it handles itself, which would shadow the
  // window's shortcut. Only the first key of a sequence is probed.
  auto takenByATextBox = [&](const QKeySequence& key) {
    QKeyEvent probe(QEvent::ShortcutOverride, key[0].key(), key[0].keyboardModifiers());
    QApplication::sendEvent(Edit("Edit1"), &probe);
    return probe.isAccepted();
  };
  // A check of the probe: select-all must be claimed by the text box, otherwise an
  // accepted-nothing result would prove nothing.
  ASSERT_TRUE(takenByATextBox(QKeySequence::SelectAll));  // the probe sees a text box's keys
  for (const char* command : {"StartStop1", "Clear1", "ExporttoTXT1", "ExporttoCSV1", "Help2"}) {
    const auto* item = form.findChild<QAction*>(command);
    ASSERT_NE(item, nullptr) << command;
    // Each of these commands must have a shortcut, and the folder box must not take it.
    ASSERT_FALSE(item->shortcut().isEmpty()) << command;
    EXPECT_FALSE(takenByATextBox(item->shortcut())) << command;
  }
}

// The keys work from the folder box: Start, Stop, Clear. A key reaches the shortcuts through
// the window that has the keyboard focus; where the display gives none (Wine's null driver),
// this cannot be shown.
TEST_F(Window, TheStartStopAndClearKeysWorkFromTheFolderBox) {
  std::map<std::string, QKeySequence> keyOf;
  for (const char* command : {"StartStop1", "Clear1"})
    keyOf[command] = form.findChild<QAction*>(command)->shortcut();
  form.show();
  form.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return form.isActiveWindow(); }));
  // The keys only reach the shortcuts when the form owns the focus window, so without that the
  // test is skipped.
  if (!WaitFor([&] { return QGuiApplication::focusWindow() == form.windowHandle(); }, 5000)) {
    GTEST_SKIP() << "no window has the keyboard focus on this display";
  }
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  Edit("Edit1")->setFocus();
  auto press = [&](const QKeySequence& key) {
    QKeyEvent event(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
    // The key is sent to whichever widget has focus, which here is the folder box.
    QApplication::sendEvent(QApplication::focusWidget(), &event);
  };
  press(keyOf["StartStop1"]);
  ASSERT_EQ(Button("Button1")->text(), "Stop");
  press(keyOf["StartStop1"]);
  ASSERT_EQ(Button("Button1")->text(), "Start");
  // A row is added by hand because the watch is stopped, and flushed so the Clear key has
  // something to empty.
  List().Append({u"2024-12-11 14:05:09", waAdded, u"/data/x"});
  List().Flush();
  Edit("Edit1")->setFocus();
  press(keyOf["Clear1"]);
  // TotalRows is checked rather than rowCount, so nothing still pending remains after Clear.
  EXPECT_EQ(List().TotalRows(), 0);
}

TEST_F(Window, TheFolderPickerOpensAtTheLastChoiceOfThisRun) {
  std::vector<QString> starts;
  TAppForm::Dialogs().PickFolder = [&](QWidget*, const QString& title, const QString& start) {
    EXPECT_EQ(title, "Select folder:");
    starts.push_back(start);
    return Q(tree.RootText());
  };
  // Emptying the remembered choice makes the first pick start from an empty path.
  LastPickedFolder.clear();
  Button("Button7")->click();
  Button("Button7")->click();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], "");
  // The second pick opens where the first one ended, without the trailing delimiter the folder box
  // adds.
  EXPECT_EQ(starts[1], Q(tree.RootText()));
  EXPECT_EQ(Edit("Edit1")->text(), Q(tree.RootText(true)));
}

// Three folders, one inside the first: each change is listed once, under its own folder, which
// the Folder column shows, and the overlap is said at Start; with one folder there is no column.
TEST_F(Window, SeveralFoldersAreListedAsOneWithTheirFolderInAColumn) {
  tree.MakeDir("inner");
  // inner lies inside tree, so its changes are also seen by tree's own watch.
  const std::u16string inner = IncludeTrailingPathDelimiter(tree.RootText(true) + u"inner");
  form.SetMoreFolders({{side.RootText(true), true}, {inner, true}});
  StartWatching();
  // The overlap is reported in the status bar at Start, and the extra-folder action is locked
  // while watching.
  EXPECT_TRUE(form.StatusText().contains("lies inside")) << form.StatusText().toStdString();
  EXPECT_FALSE(Find<QAction>("MoreFolders1")->isEnabled());
  const auto seen = [&](const std::string& probe) {
    // Only the part after the last '/' of a probe is looked for, so a probe made in a subfolder
    // matches its listed name.
    return WaitFor([&] { return Contains(probe.substr(probe.rfind('/') + 1)); }, 200);
  };
  // Each of the three folders is probed until its watch is shown to work, before the real changes
  // are made.
  ASSERT_TRUE(test::ProbeUntilSeen(side, seen));
  ASSERT_TRUE(test::ProbeUntilSeen(tree, seen, "inner"));
  tree.Write("a.txt", "x");
  side.Write("b.txt", "x");
  tree.Write("inner/c.txt", "x");
  ASSERT_TRUE(WaitFor([&] {
    return RowOf("Added", "a.txt") >= 0 && RowOf("Added", "b.txt") >= 0 &&
           RowOf("Added", "c.txt") >= 0;
  }));
  // The first folder's own report of c.txt, were it listed, comes before its report of d.txt.
  tree.Write("d.txt", "x");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "d.txt") >= 0; }));
  const QAbstractItemModel* shown = Find<QTableView>("ListView1")->model();
  // Four columns: Datetime, Event, Filename and Folder.
  ASSERT_EQ(shown->columnCount(), 4);
  EXPECT_EQ(shown->headerData(TChangeListModel::FolderColumn, Qt::Horizontal).toString(), "Folder");
  const struct {
    const char* name;
    std::u16string folder;
  } rows[] = {{"a.txt", tree.RootText(true)}, {"b.txt", side.RootText(true)}, {"c.txt", inner}};
  for (const auto& row : rows) {
    const int at = RowOf("Added", row.name);
    // Each row names the folder that reported it, in the model and in the Folder column alike.
    EXPECT_EQ(List().Folder(at), Q(row.folder)) << row.name;
    EXPECT_EQ(shown->data(shown->index(at, TChangeListModel::FolderColumn)).toString(),
              Q(row.folder))
        << row.name;
  }
  int added = 0;
  for (int r = 0; r < List().rowCount(); ++r) {
    if (!List().Filename(r).endsWith("c.txt")) continue;
    EXPECT_EQ(List().Folder(r), Q(inner));
    added += List().Event(r) == "Added" ? 1 : 0;
  }
  // c.txt was reported by both inner and tree, yet exactly one Added row is listed for it, under
  // inner.
  EXPECT_EQ(added, 1);

  Button("Button1")->click();
  // With no extra folders, the restarted watch drops the Folder column: four columns down to
  // three.
  form.SetMoreFolders({});
  Button("Button1")->click();
  ASSERT_TRUE(form.Monitoring());
  EXPECT_EQ(shown->columnCount(), 3);
}

}  // namespace
}  // namespace fw
