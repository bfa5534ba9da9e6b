// The window's lists: actions made, deleted and kept in actions.csv, actions started by
// changes, the change list's commands and exports, and the date/time format dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "app/app_globals.h"
#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/form_datetime.h"
#include "gui/shell_actions.h"
#include "gui/source_choice.h"
#include "gui_support.h"
#include "platform/files.h"
#include "platform/text.h"
#include "support/blocked_files.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::RunFor;
using test::TempTree;
using test::WaitFor;
using test::WhenBoxAppears;

constexpr char kBom[] = "\xEF\xBB\xBF";

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}
std::string U8(const QString& s) {
  return Utf16ToUtf8(s.toStdU16String());
}

class Lists : public testing::Test {
 protected:
  Lists() { Open(); }
  void Open() { form = std::make_unique<TAppForm>(); }
  void Close() { form.reset(); }
  template <class T>
  T* Find(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QAction* Item(const char* name) { return Find<QAction>(name); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  QTreeWidget* ActionList() { return Find<QTreeWidget>("ListView2"); }
  TChangeListModel& List() { return *form->ChangeList(); }
  std::string ActionsFile() const { return sandbox.program.Read("actions.csv"); }

  void CreateAction(const QString& event, const QString& file) {
    Find<QComboBox>("ComboBox1")->setCurrentText(event);
    Edit("Edit2")->setText(file);
    Find<QPushButton>("ButtonCreateAction")->click();
  }
  // A copy of the probe program that writes down how it was started ("<name>.out").
  QString Probe(const std::string& name) {
    const std::string extension = std::filesystem::path(FW_ACTION_PROBE).extension().string();
    std::filesystem::copy_file(FW_ACTION_PROBE, side.Path(name + extension));
    return Q(side.Path(name + extension).u16string());
  }
  // What a probe wrote: a record "1\n<path>\n" for each start. Records for the files that
  // StartWatching wrote to see the watch working are left out: their changes can come late
  // (under Wine the write of one came after the test's own change) and fire the actions too.
  std::string ProbeRecords(const std::string& name) {
    std::string out = side.Exists(name + ".out") ? side.Read(name + ".out") : std::string();
    for (const std::string& probe : watchProbes) {
      const std::string record = "1\n" + U8(Q(tree.RootText(true))) + probe + "\n";
      for (auto at = out.find(record); at != std::string::npos; at = out.find(record, at))
        out.erase(at, record.size());
    }
    return out;
  }
  // Waits for the probe's first record, then a little longer for any other.
  std::string ProbeOutput(const std::string& name) {
    if (!WaitFor([&] { return !ProbeRecords(name).empty(); })) return "(not started)";
    RunFor(100);
    return ProbeRecords(name);
  }

  void StartWatching() {
    Edit("Edit1")->setText(Q(tree.RootText(true)));
    Find<QPushButton>("Button1")->click();
    ASSERT_TRUE(form->Monitoring());
    ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
      watchProbes.push_back(probe);
      return WaitFor([&] { return RowOf("Added", probe) >= 0; }, 200);
    }));
    List().Clear();
  }
  int RowOf(const QString& event, const std::string& name) {
    List().Flush();
    for (int r = 0; r < List().rowCount(); ++r) {
      if (List().Event(r) == event && List().Filename(r).endsWith(QString::fromStdString(name))) {
        return r;
      }
    }
    return -1;
  }
  void AddRows(std::initializer_list<std::u16string> paths) {
    for (const auto& path : paths)
      List().Append({u"2024-12-11 14:05:09", waAdded, path});
    List().Flush();
  }
  // The save dialog answers with this file and records what it was asked.
  void SaveAs(const QString& file, int filterIndex = 0) {
    TAppForm::Dialogs().SaveFile = [=, this](QWidget*, TAppForm::TSaveDialog& dialog) {
      asked.push_back(dialog);
      dialog.FileName = file;
      dialog.FilterIndex = filterIndex;
      return file;
    };
  }

  struct RestoreDialogs {
    TAppForm::TDialogs saved = TAppForm::Dialogs();
    ~RestoreDialogs() { TAppForm::Dialogs() = saved; }
  } restoreDialogs;
  struct RestoreShell {
    TShellActions saved = ShellActions();
    ~RestoreShell() { ShellActions() = saved; }
  } restoreShell;
  struct RestoreFormat {
    std::u16string format = CurrentDateTimeFormat, separator = FieldSeparator;
    ~RestoreFormat() {
      CurrentDateTimeFormat = format;
      FieldSeparator = separator;
    }
  } restoreFormat;
  test::SettingsSandbox sandbox;
  TempTree tree, side;
  std::vector<TAppForm::TSaveDialog> asked;
  std::unique_ptr<TAppForm> form;
  std::vector<std::string> watchProbes;  // the probe files StartWatching wrote
};

// --- Actions -------------------------------------------------------------------------------

TEST_F(Lists, OnlyAnExistingFileMakesAnAction) {
  EXPECT_TRUE(Find<QPushButton>("ButtonCreateAction")->isEnabled());
  Find<QPushButton>("ButtonCreateAction")->click();  // "[None]"
  CreateAction("Added", Q(side.RootText()));         // a folder
  CreateAction("Added", Q(side.RootText(true)) + "missing.exe");
  EXPECT_TRUE(form->Actions().empty());
  EXPECT_TRUE(ActionList()->isHidden());
  EXPECT_FALSE(sandbox.program.Exists("actions.csv"));

  side.Write("tool.exe");
  const QString tool = Q(side.RootText(true)) + "tool.exe";
  CreateAction("Added", tool);
  EXPECT_FALSE(ActionList()->isHidden());
  EXPECT_EQ(ActionList()->topLevelItemCount(), 1);
  EXPECT_EQ(ActionList()->topLevelItem(0)->text(0), "Added");
  EXPECT_EQ(ActionList()->topLevelItem(0)->text(1), tool);
  EXPECT_EQ(ActionsFile(), std::string(kBom) + "Added|" + U8(tool) + "\r\n");
  // The panel keeps its choices; equal rows are allowed.
  EXPECT_EQ(Edit("Edit2")->text(), tool);
  CreateAction("Modified", tool);
  CreateAction("Modified", tool);
  EXPECT_EQ(ActionsFile(), std::string(kBom) + "Added|" + U8(tool) + "\r\nModified|" + U8(tool) +
                               "\r\nModified|" + U8(tool) + "\r\n");
}

// A Linux name may hold "|", CR or LF, which actions.csv cannot keep (read back, the path would
// be cut at it and another program start): no action, a beep and a box that says why.
TEST_F(Lists, AFileWhosePathTheActionsFileCannotKeepMakesNoAction) {
  if (PathDelimiter() != u'/') GTEST_SKIP() << "Windows names hold none of these";
  for (const char* name : {"a|b.exe", "a\nb.exe", "a\rb.exe"}) {
    side.Write(name);
    auto box = WhenBoxAppears();
    CreateAction("Added", Q(side.RootText(true)) + QString::fromUtf8(name));
    EXPECT_TRUE(box->seen) << name;
    EXPECT_TRUE(box->text.contains("which the actions file cannot keep")) << U8(box->text);
    EXPECT_TRUE(box->text.contains(Q(side.RootText(true)) + QString::fromUtf8(name)));
  }
  EXPECT_TRUE(form->Actions().empty());
  EXPECT_TRUE(ActionList()->isHidden());
  EXPECT_FALSE(sandbox.program.Exists("actions.csv"));
}

TEST_F(Lists, BrowseFillsTheFileBox) {
  TAppForm::Dialogs().OpenFile = [&](QWidget*) { return Q(side.RootText(true)) + "x.exe"; };
  Find<QPushButton>("Button2")->click();
  EXPECT_EQ(Edit("Edit2")->text(), Q(side.RootText(true)) + "x.exe");
  TAppForm::Dialogs().OpenFile = [](QWidget*) { return QString(); };  // cancelled
  Find<QPushButton>("Button2")->click();
  EXPECT_EQ(Edit("Edit2")->text(), Q(side.RootText(true)) + "x.exe");
}

TEST_F(Lists, ActionsAreDeletedAndComeBackAfterARestart) {
  side.Write("a.exe");
  side.Write("b.exe");
  side.Write("c.exe");
  const QString d = Q(side.RootText(true));
  CreateAction("Added", d + "a.exe");
  CreateAction("Removed", d + "b.exe");
  CreateAction("RenamedNew", d + "c.exe");
  // Delete the first and the last.
  ActionList()->topLevelItem(0)->setSelected(true);
  ActionList()->topLevelItem(2)->setSelected(true);
  Item("Delete1")->trigger();
  EXPECT_EQ(ActionsFile(), std::string(kBom) + "Removed|" + U8(d) + "b.exe\r\n");
  Close();
  Open();
  ASSERT_EQ(ActionList()->topLevelItemCount(), 1);
  EXPECT_FALSE(ActionList()->isHidden());
  EXPECT_EQ(ActionList()->topLevelItem(0)->text(0), "Removed");
  Item("SelectAll1")->trigger();
  Item("Delete1")->trigger();
  EXPECT_TRUE(ActionList()->isHidden());
  EXPECT_FALSE(sandbox.program.Exists("actions.csv"));
  Close();
  Open();
  EXPECT_TRUE(ActionList()->isHidden());
  EXPECT_TRUE(form->Actions().empty());
}

// Two Modified actions fire for a Modified change, with the changed path; the Added one does
// not. View > Actions hides the panel, not the actions.
TEST_F(Lists, ActionsFireForTheirKindOfChangeEvenWithThePanelHidden) {
  tree.Write("watched.txt", "x");
  StartWatching();  // actions made while watching take effect with the next change
  CreateAction("Modified", Probe("first"));
  CreateAction("Added", Probe("added"));
  CreateAction("Modified", Probe("second"));
  Item("Actions1")->trigger();
  EXPECT_FALSE(Item("Actions1")->isChecked());
  EXPECT_TRUE(Find<QWidget>("PanelActions")->isHidden());
  tree.Append("watched.txt", "more");
  const std::string path = U8(Q(tree.RootText(true))) + "watched.txt";
  EXPECT_EQ(ProbeOutput("first"), "1\n" + path + "\n");
  EXPECT_EQ(ProbeOutput("second"), "1\n" + path + "\n");
  EXPECT_EQ(ProbeRecords("added"), "");
  Item("Actions1")->trigger();
  EXPECT_FALSE(Find<QWidget>("PanelActions")->isHidden());
}

TEST_F(Lists, ARenameFiresTheOldNameThenTheNewName) {
  tree.Write("old.txt");
  StartWatching();
  CreateAction("RenamedOld", Probe("old"));
  CreateAction("RenamedNew", Probe("new"));
  tree.Rename("old.txt", "new.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("RenamedNew", "new.txt") >= 0; }));
  EXPECT_LT(RowOf("RenamedOld", "old.txt"), RowOf("RenamedNew", "new.txt"));
  const std::string root = U8(Q(tree.RootText(true)));
  EXPECT_EQ(ProbeOutput("old"), "1\n" + root + "old.txt\n");
  EXPECT_EQ(ProbeOutput("new"), "1\n" + root + "new.txt\n");
}

// Spaces, quotes and (on Linux) bytes that are not UTF-8 reach the action as they are.
TEST_F(Lists, AnAwkwardPathReachesTheActionByteForByte) {
  const std::string name =
      PathDelimiter() == u'/' ? "a b \"q\" caf\xE9.txt" : "a b caf\xC3\xA9.txt";
  StartWatching();
  CreateAction("Added", Probe("probe"));
  tree.Write(name);
  EXPECT_EQ(ProbeOutput("probe"), "1\n" + U8(Q(tree.RootText(true))) + name + "\n");
}

// An actions.csv that is there but cannot be read: the window opens with no actions, says so
// once naming the file, and leaves the file as it is.
TEST_F(Lists, AnActionsFileThatCannotBeReadIsSaidAndLeftAlone) {
  Close();
  sandbox.program.Remove("settings.ini");
  const auto file = sandbox.program.Path("actions.csv");
  test::UnreadableFile blocked(file);
  ASSERT_TRUE(blocked.Ready());
  auto box = WhenBoxAppears();
  Open();
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_TRUE(box->text.contains("\"" + Q(file.u16string()) + "\"")) << box->text.toStdString();
  EXPECT_TRUE(form->Actions().empty());
  EXPECT_TRUE(ActionList()->isHidden());
  EXPECT_TRUE(std::filesystem::exists(file));
}

// A line with "|" but no file after it can never start anything: the window loads the other
// lines, says which were left out, and leaves the file as it is.
TEST_F(Lists, ActionsFileLinesWithoutAFileAreSaid) {
  Close();
  side.Write("tool.exe");
  const std::string tool = U8(Q(side.RootText(true))) + "tool.exe";
  const std::string text = std::string(kBom) + "Added|\r\nModified|" + tool + "\r\n";
  sandbox.program.Write("actions.csv", text);
  auto box = WhenBoxAppears();
  Open();
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_TRUE(box->text.contains("line 1")) << box->text.toStdString();
  EXPECT_TRUE(box->text.contains(Q(sandbox.program.Path("actions.csv").u16string())));
  ASSERT_EQ(form->Actions().size(), 1u);
  EXPECT_EQ(form->Actions()[0].Event, u"Modified");
  EXPECT_EQ(ActionsFile(), text);
}

// --- The change list ---------------------------------------------------------------------

TEST_F(Lists, FileMenuAndContextMenusHaveTheirItemsInOrder) {
  auto names = [&](const char* menu) {
    QStringList list;
    for (QAction* item : Find<QMenu>(menu)->actions())
      list << item->objectName();
    return list.join(",");
  };
  EXPECT_EQ(names("File1"), "Clear1,N5,ExporttoTXT1,ExporttoCSV1,N2,Exit1");
  // Who made a change only where a source can tell (Linux).
  EXPECT_EQ(names("View1"), SourceChoiceOffered()
                                ? "Actions1,N7,Filter1,FollowNewest1,Who1,N8,MoreFolders1"
                                : "Actions1,N7,Filter1,FollowNewest1,N8,MoreFolders1");
  EXPECT_EQ(names("PopupMenu1"), "CopyFilename1,GotoFolderLocation1");
  EXPECT_EQ(names("PopupMenu2"), "Delete1,N4,SelectAll1");
  EXPECT_TRUE(Item("Actions1")->isChecked());
}

TEST_F(Lists, ClearEmptiesTheListAndLaterChangesAreListed) {
  StartWatching();
  tree.Write("one.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "one.txt") >= 0; }));
  Item("Clear1")->trigger();
  EXPECT_EQ(List().TotalRows(), 0);
  tree.Write("two.txt");
  EXPECT_TRUE(WaitFor([&] { return RowOf("Added", "two.txt") >= 0; }));
  EXPECT_EQ(RowOf("Added", "one.txt"), -1);
}

TEST_F(Lists, CopyFilenamePutsTheSelectedRowsFullPathOnTheClipboard) {
  AddRows({u"/data/one.txt", u"/data/two.txt"});
  QGuiApplication::clipboard()->setText("before");
  Item("CopyFilename1")->trigger();  // no row selected
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  Find<QTableView>("ListView1")->selectRow(1);
  Item("CopyFilename1")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/data/two.txt");
}

// A line break or a tab in a name would cut the cell (Qt draws only what fits in one line):
// the list shows the name as the TXT export writes it, and Copy Filename keeps it exact.
TEST_F(Lists, NamesWithLineBreaksAreShownEscapedAndCopiedExactly) {
  const bool backslashEscaped = PathDelimiter() != u'\\';
  const struct {
    std::u16string name;
    QString shown;
  } cases[] = {
      {u"/data/line\nbreak.txt", R"(/data/line\nbreak.txt)"},
      {u"/data/a\r\n\tb", R"(/data/a\r\n\tb)"},
      {u"/data/end\n", R"(/data/end\n)"},
      {u"/data/plain name.txt", "/data/plain name.txt"},
      // The backslash is escaped where it is no delimiter, so that "\\n" and a line break differ.
      {u"/data/back\\slash\n",
       backslashEscaped ? R"(/data/back\\slash\n)" : R"(/data/back\slash\n)"},
  };
  auto* view = Find<QTableView>("ListView1");
  for (const auto& c : cases) {
    List().Clear();
    AddRows({c.name});
    const QModelIndex cell = List().index(0, TChangeListModel::FilenameColumn);
    EXPECT_EQ(List().data(cell).toString(), c.shown) << U8(c.shown);
    view->selectRow(0);
    Item("CopyFilename1")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Q(c.name)) << U8(c.shown);
  }
}

// With a large font the times and the longest event name still fit their columns, also after
// the time format changes to a longer one.
TEST_F(Lists, TheTimeAndEventColumnsFitTheirTextsInTheWindowsFont) {
  auto* view = Find<QTableView>("ListView1");
  auto* cells = static_cast<QAbstractItemView*>(view);  // the delegate's need of each column
  auto fits = [&](const char* when) {
    const QFontMetrics metrics(view->font());
    const TLocalTime time{2024, 12, 11, 14, 5, 9, 0, 3};
    const QString shown = Q(FormatDateTime(CurrentDateTimeFormat, time, UserFormatSettings()));
    List().Clear();
    List().Append({shown.toStdU16String(), waRenamedOld, u"/data/x"});
    List().Append({shown.toStdU16String(), waModified, u"/data/y"});
    List().Flush();
    EXPECT_GE(view->columnWidth(TChangeListModel::DatetimeColumn),
              metrics.horizontalAdvance(shown) + view->iconSize().width())
        << when;
    EXPECT_GE(view->columnWidth(TChangeListModel::EventColumn),
              metrics.horizontalAdvance("RenamedOld"))
        << when;
    for (const int column : {TChangeListModel::DatetimeColumn, TChangeListModel::EventColumn}) {
      EXPECT_GE(view->columnWidth(column), cells->sizeHintForColumn(column)) << when << column;
    }
  };
  form->show();
  QFont large = form->font();
  large.setPointSizeF(large.pointSizeF() * 2.5);
  form->setFont(large);
  fits("a larger font");
  Item("ChangeDatetimeFormat1")->trigger();
  auto* dialog = form->findChild<TFormDatetime*>();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QRadioButton*>("RadioButton5")->setChecked(true);
  dialog->findChild<QLineEdit*>("Edit1")->setText("dddd, mmmm d, yyyy hh:nn:ss.zzz");
  dialog->findChild<QPushButton*>("Button1")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  fits("a longer format");
}

// ListView2 draws lines between its cells: the last pixel row of a row and the last pixel column
// of a column are lines of one colour that is not the list's background.
TEST_F(Lists, TheActionListHasGridLines) {
  side.Write("tool.txt");
  CreateAction("Added", Q(side.RootText(true)) + "tool.txt");
  CreateAction("Modified", Q(side.RootText(true)) + "tool.txt");
  form->show();
  QTreeWidget* list = ActionList();
  ASSERT_TRUE(WaitFor([&] { return list->isVisible(); }));
  list->clearSelection();
  list->setCurrentItem(nullptr);
  const QImage picture = list->viewport()->grab().toImage();
  const qreal scale = picture.devicePixelRatio();
  const QColor background = list->viewport()->palette().color(QPalette::Base);
  auto at = [&](int x, int y) { return picture.pixelColor(qRound(x * scale), qRound(y * scale)); };
  const QRect row = list->visualItemRect(list->topLevelItem(0));
  const int columnEnd = list->header()->sectionViewportPosition(0) + list->columnWidth(0) - 1;
  ASSERT_GT(row.height(), 4);
  const QColor line = at(columnEnd, row.top() + 1);
  EXPECT_NE(line, background);
  // Along the bottom of the first row, beyond the texts, and down the end of the first column.
  for (int x = columnEnd + 1; x < list->viewport()->width() - 2; x += 7)
    EXPECT_EQ(at(x, row.bottom()), line) << "x " << x;
  for (int y = row.top(); y <= row.bottom(); ++y)
    EXPECT_EQ(at(columnEnd, y), line) << "y " << y;
  // Inside the cell, away from its text, is the background.
  EXPECT_EQ(at(columnEnd - 2, row.bottom() - 1), background);
}

TEST_F(Lists, GoToFolderLocationShowsTheFolderThatHoldsTheRow) {
  std::vector<std::pair<QString, QString>> shown;
  ShellActions().ExploreFolder = [&](const QString& folder, const QString& item) {
    shown.emplace_back(folder, item);
  };
  tree.MakeDir("sub");
  tree.Write("file.txt");
  const QString root = Q(tree.RootText(true));
  AddRows({tree.RootText(true) + u"sub", tree.RootText(true) + u"file.txt",
           tree.RootText(true) + u"gone.txt"});
  Item("GotoFolderLocation1")->trigger();  // no row selected
  for (int row = 0; row < 3; ++row) {
    Find<QTableView>("ListView1")->selectRow(row);
    Item("GotoFolderLocation1")->trigger();
  }
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], std::make_pair(root + "sub", QString()));                // a folder: itself
  EXPECT_EQ(shown[1], std::make_pair(Q(tree.RootText()), root + "file.txt"));  // selected
  EXPECT_EQ(shown[2], std::make_pair(Q(tree.RootText()), QString()));          // a removed file
}

TEST_F(Lists, ExportsOfAnEmptyList) {
  side.Write("empty.txt.tmp", "mine");  // a file of the user's beside the export stays
  SaveAs(Q(side.RootText(true)) + "empty.txt");
  Item("ExporttoTXT1")->trigger();
  EXPECT_TRUE(side.Exists("empty.txt"));
  EXPECT_EQ(side.Read("empty.txt"), "");
  EXPECT_EQ(side.Read("empty.txt.tmp"), "mine");
  SaveAs(Q(side.RootText(true)) + "empty.csv");
  Item("ExporttoCSV1")->trigger();
  EXPECT_EQ(side.Read("empty.csv"), "Datetime,Event,Filename\r\n");
}

// Both exports of the same rows with the locale's separator; the save dialog keeps the name and
// the filter entry chosen last, and the filter of the last export stays for the log file.
TEST_F(Lists, ExportsWriteTheRowsAndTheDialogRemembersItsChoice) {
  FieldSeparator = u";";
  AddRows({u"/d/a;b.txt", u"/d/say \"hi\".txt"});
  const QString txt = Q(side.RootText(true)) + "list.txt";
  SaveAs(txt, 1);
  Item("ExporttoTXT1")->trigger();
  EXPECT_EQ(side.Read("list.txt"),
            "2024-12-11 14:05:09\tAdded\t/d/a;b.txt\r\n2024-12-11 14:05:09\tAdded\t/d/say "
            "\"hi\".txt\r\n");
  const QString csv = Q(side.RootText(true)) + "list.csv";
  SaveAs(csv, 0);
  Item("ExporttoCSV1")->trigger();
  EXPECT_EQ(side.Read("list.csv"),
            "Datetime;Event;Filename\r\n2024-12-11 14:05:09;Added;\"/d/a;b.txt\"\r\n"
            "2024-12-11 14:05:09;Added;\"/d/say \"\"hi\"\".txt\"\r\n");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].DefaultExt, "txt");
  EXPECT_EQ(asked[0].Filter, "TXT File (*.txt)|*.txt|Any File (*.*)|*.*");
  EXPECT_EQ(asked[0].FilterIndex, 0);  // the first entry at start
  EXPECT_EQ(asked[0].FileName, "");
  EXPECT_EQ(asked[1].DefaultExt, "csv");
  EXPECT_EQ(asked[1].Filter, "CSV File (*.csv)|*.csv|Any File (*.*)|*.*");
  EXPECT_EQ(asked[1].FilterIndex, 1);  // as chosen for the TXT export
  EXPECT_EQ(asked[1].FileName, txt);
  // Cancelled: nothing is written.
  TAppForm::Dialogs().SaveFile = [](QWidget*, TAppForm::TSaveDialog&) { return QString(); };
  side.Remove("list.csv");
  Item("ExporttoCSV1")->trigger();
  EXPECT_FALSE(side.Exists("list.csv"));
}

// A folder where the export cannot be written: the standard error box, the old file intact.
TEST_F(Lists, AnExportThatCannotBeWrittenLeavesTheOldFile) {
  AddRows({u"/d/new.txt"});
  side.Write("out", "old");
  const QString file = Q(side.RootText(true)) + "out";
  SaveAs(file);
  {
    test::UnwritableFolder blocked(side.Path("out"));
    if (!blocked.Ready()) GTEST_SKIP() << "no way to make a folder unwritable here";
    auto box = WhenBoxAppears();
    Item("ExporttoTXT1")->trigger();
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, "Foldwatch");
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_TRUE(box->text.contains(file)) << box->text.toStdString();
  }
  EXPECT_EQ(side.Read("out"), "old");
}

// Start or File > Clear empty the list while a long export lets the window go on: the export
// stops with the standard error box and writes nothing (the old file stays).
TEST_F(Lists, AListEmptiedDuringAnExportWritesNothing) {
  for (int i = 0; i < 300000; ++i) {
    List().Append({u"2024-12-11 14:05:09", waModified, u"/data/f" + IntToU16(i)});
  }
  side.Write("out.csv", "old");
  SaveAs(Q(side.RootText(true)) + "out.csv");
  QTimer::singleShot(0, form.get(), [this] { Item("Clear1")->trigger(); });
  auto box = WhenBoxAppears();
  Item("ExporttoCSV1")->trigger();
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  EXPECT_TRUE(box->text.contains("emptied")) << box->text.toStdString();
  EXPECT_EQ(side.Read("out.csv"), "old");
  EXPECT_EQ(List().TotalRows(), 0);
}

// A real export of a million rows: every line there, in order.
TEST_F(Lists, AMillionRowsAreExported) {
  constexpr int kRows = 1000000;
  for (int i = 0; i < kRows; ++i) {
    List().Append({u"2024-12-11 14:05:09", waModified, u"/data/f" + IntToU16(i)});
  }
  SaveAs(Q(side.RootText(true)) + "million.csv");
  Item("ExporttoCSV1")->trigger();
  const std::string text = side.Read("million.csv");
  std::size_t lines = 0;
  for (const char c : text)
    lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, static_cast<std::size_t>(kRows) + 1);
  EXPECT_EQ(text.rfind("Datetime,Event,Filename\r\n2024-12-11 14:05:09,Modified,/data/f0\r\n", 0),
            0u);
  const std::string last = "2024-12-11 14:05:09,Modified,/data/f999999\r\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
}

// --- The date/time format dialog ---------------------------------------------------------

class DatetimeDialog : public Lists {
 protected:
  TFormDatetime* OpenDialog() {
    Item("ChangeDatetimeFormat1")->trigger();
    const auto dialogs = form->findChildren<TFormDatetime*>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
  }
  static QRadioButton* Option(TFormDatetime* d, int n) {
    return d->findChild<QRadioButton*>(QStringLiteral("RadioButton%1").arg(n));
  }
  static int CheckedOption(TFormDatetime* d) {
    for (int n = 1; n <= 5; ++n) {
      if (Option(d, n)->isChecked()) return n;
    }
    return 0;
  }
  static QLineEdit* Custom(TFormDatetime* d) { return d->findChild<QLineEdit*>("Edit1"); }
  static void Press(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
  }
};

TEST_F(DatetimeDialog, OpensOnTheOptionOfTheCurrentFormat) {
  const std::pair<std::u16string, int> cases[] = {{u"yyyy-mm-dd hh:nn:ss", 1},
                                                  {u"yyyy-mm-dd hh:nn:ss:zzz", 2},
                                                  {u"dd/mm/yy hh:nn:ss", 3},
                                                  {u"dd/mm/yy hh:nn:ss:zzz", 4},
                                                  {u"hh:nn", 5},
                                                  {u"DD/MM/YY hh:nn:ss", 5}};
  for (const auto& [format, option] : cases) {
    CurrentDateTimeFormat = format;
    TFormDatetime* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CheckedOption(dialog), option) << Utf16ToUtf8(format);
    EXPECT_EQ(Custom(dialog)->text(), option == 5 ? Q(format) : "yyyy-mm-dd hh:nn:ss");
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(form->findChildren<TFormDatetime*>().isEmpty());  // closed dialogs are gone
}

TEST_F(DatetimeDialog, OkSetsTheChosenFormatForThisRunOnly) {
  const std::string settings = sandbox.SettingsText();
  CurrentDateTimeFormat = u"yyyy-mm-dd hh:nn:ss";
  TFormDatetime* dialog = OpenDialog();
  EXPECT_EQ(dialog->windowTitle(), "Change Datetime Format");
  EXPECT_FALSE(dialog->isModal());
  // Typing into the custom box while a preset is on: the preset counts.
  Custom(dialog)->setText("hh");
  Option(dialog, 3)->setChecked(true);
  dialog->findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(CurrentDateTimeFormat, u"dd/mm/yy hh:nn:ss");
  // Custom, empty or not, exactly as typed.
  dialog = OpenDialog();
  Option(dialog, 5)->setChecked(true);
  Custom(dialog)->setText("");
  dialog->findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(CurrentDateTimeFormat, u"");
  EXPECT_EQ(sandbox.SettingsText(), settings);  // the dialog does not write settings.ini
}

TEST_F(DatetimeDialog, CancelEscapeAndEnterChangeNothing) {
  CurrentDateTimeFormat = u"hh:nn";
  TFormDatetime* first = OpenDialog();
  TFormDatetime* second = OpenDialog();  // one dialog per use, the window stays usable
  EXPECT_NE(first, second);
  QPointer<TFormDatetime> guard(first);
  Option(first, 1)->setChecked(true);
  first->findChild<QPushButton*>("Button2")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(CurrentDateTimeFormat, u"hh:nn");
  second->show();
  Option(second, 2)->setChecked(true);
  Press(Custom(second), Qt::Key_Return);  // no default button: Enter does not press OK
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(CurrentDateTimeFormat, u"hh:nn");
  Press(second, Qt::Key_Escape);
  EXPECT_FALSE(second->isVisible());
  EXPECT_EQ(CurrentDateTimeFormat, u"hh:nn");
}

// Rows already listed keep their text; new rows use the new format.
TEST_F(DatetimeDialog, NewRowsUseTheNewFormat) {
  StartWatching();
  tree.Write("before.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "before.txt") >= 0; }));
  const QString before = List().Timestamp(RowOf("Added", "before.txt"));
  TFormDatetime* dialog = OpenDialog();
  Option(dialog, 5)->setChecked(true);
  Custom(dialog)->setText("'X'hh");
  dialog->findChild<QPushButton*>("Button1")->click();
  tree.Write("after.txt");
  ASSERT_TRUE(WaitFor([&] { return RowOf("Added", "after.txt") >= 0; }));
  EXPECT_TRUE(List().Timestamp(RowOf("Added", "after.txt")).startsWith("X"));
  EXPECT_EQ(List().Timestamp(RowOf("Added", "before.txt")), before);
}

}  // namespace
}  // namespace fw
