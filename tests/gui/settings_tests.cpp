// The window's settings and start-up options: settings.ini read at start and written on every
// change, "/auto", Auto Start, the notification area, Auto Run at Startup, Reset to Defaults,
// and a settings folder that cannot be written.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <set>

#include "app/app_globals.h"
#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/source_choice.h"
#include "gui_support.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/text.h"
#include "services/app_identity.h"
#include "services/service_host.h"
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
std::string U8(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

class Settings : public testing::Test {
 protected:
  // "%T" stands for the temporary folder `tree` with its delimiter, "%D" for a delimiter.
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find("%T")) != std::string::npos;)
      text.replace(at, 2, U8(tree.RootText(true)));
    for (std::size_t at; (at = text.find("%D")) != std::string::npos;)
      text.replace(at, 2, U8(std::u16string(1, PathDelimiter())));
    return text;
  }
  // settings.ini in the program folder before the window starts: section Settings with these
  // lines.
  void Stored(const std::string& lines) {
    sandbox.program.Write("settings.ini", std::string(kBom) + "[Settings]\r\n" + Expand(lines));
  }
  TAppForm& Open() {
    form = std::make_unique<TAppForm>();
    return *form;
  }
  void Close() { form.reset(); }
  template <class T>
  T* Find(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QAction* Item(const char* name) { return Find<QAction>(name); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
  QCheckBox* Check(const char* name) { return Find<QCheckBox>(name); }
  bool TimerStartDone() { return !Find<QTimer>("TimerStart")->isActive(); }
  std::u16string SessionValue() const {
    return TSessionStart(sandbox.session.Location(), AppDisplayName).Read();
  }

  struct RestoreDialogs {
    TAppForm::TDialogs saved = TAppForm::Dialogs();
    ~RestoreDialogs() { TAppForm::Dialogs() = saved; }
  } restoreDialogs;
  test::SettingsSandbox sandbox;
  TempTree tree;
  std::unique_ptr<TAppForm> form;
};

TEST_F(Settings, TheSettingsMenuHasItsItemsInOrder) {
  Open();
  QStringList names;
  for (QAction* item : Find<QMenu>("Settings1")->actions())
    names << item->objectName();
  // The choice of source only where there is one (Linux).
  EXPECT_EQ(names.join(","),
            QString("AutoRunatStartup1,AutoStart1,MinimizetoSystemTray1,"
                    "ListChangesMadeWhileStopped1,%1NotifyMeOf1,N6,ChangeDatetimeFormat1,N1,"
                    "ResettoDefaults1")
                .arg(SourceChoiceOffered() ? "WatchSource1," : ""));
  if (SourceChoiceOffered()) {
    names.clear();
    for (QAction* item : Find<QMenu>("WatchSourceMenu1")->actions())
      names << item->text();
    EXPECT_EQ(names.join(","), "&Automatic,&inotify,&fanotify");
  }
  names.clear();
  for (QAction* item : Find<QMenu>("NotifyMeOfMenu1")->actions())
    names << item->text();
  EXPECT_EQ(names.join(","), "&Added,&Modified,R&emoved,Renamed&Old,Renamed&New");
  // A settings.ini without their keys chooses no kind.
  for (const char* name : {"AutoRunatStartup1", "AutoStart1", "MinimizetoSystemTray1",
                           "ListChangesMadeWhileStopped1", "NotifyAdded1", "NotifyModified1",
                           "NotifyRemoved1", "NotifyRenamedOld1", "NotifyRenamedNew1"}) {
    EXPECT_TRUE(Item(name)->isCheckable()) << name;
    EXPECT_FALSE(Item(name)->isChecked()) << name;
  }
  EXPECT_TRUE(Item("N1")->isSeparator());
  EXPECT_EQ(Item("ResettoDefaults1")->text(), "&Reset to Defaults");
  // Without a notification area the item says why it does nothing.
  EXPECT_TRUE(Item("MinimizetoSystemTray1")->toolTip().contains("no notification area"));
  EXPECT_TRUE(Find<QMenu>("Settings1")->toolTipsVisible());
}

TEST_F(Settings, AFirstStartShowsTheDefaultsAndWritesTheFolder) {
  CurrentDateTimeFormat = u"hh";
  Open();
  EXPECT_EQ(SettingsFolder, sandbox.program.RootText(true));
  EXPECT_EQ(Edit("Edit1")->text(), Q(DefaultWatchFolder()));
  EXPECT_TRUE(Check("CheckBox1")->isChecked());
  EXPECT_FALSE(Check("CheckBoxAutoSave")->isChecked());
  EXPECT_EQ(CurrentDateTimeFormat, u"yyyy-mm-dd hh:nn:ss");
  EXPECT_EQ(sandbox.SettingsText(),
            std::string(kBom) + "[Settings]\r\nDirectory=" + U8(DefaultWatchFolder()) + "\r\n\r\n");
  EXPECT_FALSE(sandbox.user.Exists("HALVERN"));  // the program folder took the file
}

// What the window shows for stored values, and what it writes back at start.
struct StoredCase {
  const char* name;
  std::string stored;
  bool tray, subdirectories, autoSave;
  std::u16string format;
  std::string rewritten;  // the section's lines after start-up
};

class StoredValues : public Settings, public testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, AreShownAsTheyShould) {
  const auto& c = GetParam();
  Stored(c.stored);
  Open();
  EXPECT_EQ(Item("MinimizetoSystemTray1")->isChecked(), c.tray);
  EXPECT_EQ(Check("CheckBox1")->isChecked(), c.subdirectories);
  EXPECT_EQ(Check("CheckBoxAutoSave")->isChecked(), c.autoSave);
  EXPECT_EQ(Edit("EditAutoSave")->isHidden(), !c.autoSave);
  EXPECT_EQ(CurrentDateTimeFormat, c.format);
  EXPECT_EQ(sandbox.SettingsText(), std::string(kBom) + "[Settings]\r\n" + Expand(c.rewritten));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredValues,
    testing::Values(
        // A folder without its trailing delimiter is shown and stored with one.
        StoredCase{"folder_without_delimiter", "Directory=%Tsub\r\n", false, true, false,
                   u"yyyy-mm-dd hh:nn:ss", "Directory=%Tsub%D\r\n\r\n"},
        // Only "ON" and "OFF" exactly count.
        StoredCase{"lower_case",
                   "Directory=%T\r\nMinimizeToSystemTray=on\r\nSubdirectories=off\r\n", false, true,
                   false, u"yyyy-mm-dd hh:nn:ss",
                   "Directory=%T\r\nMinimizeToSystemTray=on\r\nSubdirectories=off\r\n\r\n"},
        StoredCase{"every_value",
                   "MinimizeToSystemTray=ON\r\nDateTimeFormat=hh:nn\r\nAutoSaveFile=%Tlog.csv\r\n"
                   "Directory=%T\r\nSubdirectories=OFF\r\nAutoStart=OFF\r\n",
                   true, false, true, u"hh:nn",
                   "MinimizeToSystemTray=ON\r\nDateTimeFormat=hh:nn\r\nAutoSaveFile=%Tlog.csv\r\n"
                   "Directory=%T\r\nSubdirectories=OFF\r\nAutoStart=OFF\r\n\r\n"},
        // Empty values are their defaults.
        StoredCase{"empty_values", "Directory=%T\r\nDateTimeFormat=\r\nAutoSaveFile=\r\n", false,
                   true, false, u"yyyy-mm-dd hh:nn:ss",
                   "Directory=%T\r\nDateTimeFormat=\r\nAutoSaveFile=\r\n\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Settings, AFileThatIsNotUtf8IsReplacedAndEverySettingTakesItsDefault) {
  Stored("MinimizeToSystemTray=ON\r\nDirectory=/caf\xE9\r\nSubdirectories=OFF\r\n");
  Open();
  EXPECT_FALSE(Item("MinimizetoSystemTray1")->isChecked());
  EXPECT_TRUE(Check("CheckBox1")->isChecked());
  EXPECT_EQ(Edit("Edit1")->text(), Q(DefaultWatchFolder()));
  EXPECT_EQ(sandbox.SettingsText(),
            std::string(kBom) + "[Settings]\r\nDirectory=" + U8(DefaultWatchFolder()) + "\r\n\r\n");
}

// A user sets the folder, the log file and the options, quits and starts again: all are back,
// and keys the program does not know are still there.
TEST_F(Settings, WhatTheUserSetComesBackAfterARestart) {
  sandbox.program.Write("settings.ini", "[Other]\r\nKeep=1\r\n[Settings]\r\nServiceHost=h:1\r\n");
  TempTree side;  // the log outside the watched folder
  const QString log = Q(side.RootText(true)) + "log.csv";
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) { return log; };
  Open();
  Edit("Edit1")->setText(Q(tree.RootText()));
  Check("CheckBox1")->click();
  Check("CheckBoxAutoSave")->click();
  Item("MinimizetoSystemTray1")->trigger();
  Item("AutoStart1")->trigger();
  Item("NotifyRemoved1")->trigger();
  EXPECT_TRUE(Item("AutoStart1")->isChecked());
  EXPECT_FALSE(form->Monitoring());  // Auto Start takes effect at the next start
  Close();

  Open();
  EXPECT_EQ(Edit("Edit1")->text(), Q(tree.RootText(true)));
  EXPECT_FALSE(Check("CheckBox1")->isChecked());
  EXPECT_TRUE(Check("CheckBoxAutoSave")->isChecked());
  EXPECT_EQ(Edit("EditAutoSave")->text(), log);
  EXPECT_TRUE(Item("MinimizetoSystemTray1")->isChecked());
  EXPECT_TRUE(Item("NotifyRemoved1")->isChecked());
  EXPECT_FALSE(Item("NotifyAdded1")->isChecked());
  // The mark of Auto Start comes with the start timer, which also presses Start.
  EXPECT_FALSE(Item("AutoStart1")->isChecked());
  ASSERT_TRUE(WaitFor([&] { return form->Monitoring(); }));
  EXPECT_TRUE(Item("AutoStart1")->isChecked());
  EXPECT_FALSE(form->isMinimized());
  const std::string text = sandbox.SettingsText();
  EXPECT_EQ(
      text.rfind(std::string(kBom) + "[Other]\r\nKeep=1\r\n\r\n[Settings]\r\nServiceHost=h:1\r\n",
                 0),
      0u)
      << text;
  // Turning the log off stores an empty name; the box keeps its text for this run.
  Find<QPushButton>("Button1")->click();
  Check("CheckBoxAutoSave")->click();
  EXPECT_EQ(Edit("EditAutoSave")->text(), log);
  EXPECT_NE(sandbox.SettingsText().find("AutoSaveFile=\r\n"), std::string::npos);
}

TEST_F(Settings, TurningTheLogOnAndCancellingLeavesItOffAndItsKeyEmpty) {
  TAppForm::Dialogs().SaveFile = [](QWidget*, TAppForm::TSaveDialog&) { return QString(); };
  Open();
  Check("CheckBoxAutoSave")->click();
  EXPECT_FALSE(Check("CheckBoxAutoSave")->isChecked());
  EXPECT_NE(sandbox.SettingsText().find("AutoSaveFile=\r\n"), std::string::npos);
}

// A screen reader (any AT-SPI client) ticks the box through its accessible "toggle" action, which
// changes the state without a click: the handler runs all the same, once per change.
TEST_F(Settings, TheLogBoxToggledThroughItsAccessibleActionRunsItsHandlerOnce) {
  const QString log = Q(tree.RootText(true)) + "log.csv";
  int asked = 0;
  TAppForm::Dialogs().SaveFile = [&](QWidget*, TAppForm::TSaveDialog&) {
    ++asked;
    return log;
  };
  Open();
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(Check("CheckBoxAutoSave"));
  ASSERT_NE(box, nullptr);
  QAccessibleActionInterface* actions = box->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(Check("CheckBoxAutoSave")->isChecked());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(Edit("EditAutoSave")->isHidden());
  EXPECT_EQ(Edit("EditAutoSave")->text(), log);
  EXPECT_NE(sandbox.SettingsText().find("AutoSaveFile=" + U8(log.toStdU16String()) + "\r\n"),
            std::string::npos);
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(Check("CheckBoxAutoSave")->isChecked());
  EXPECT_TRUE(Edit("EditAutoSave")->isHidden());
  EXPECT_NE(sandbox.SettingsText().find("AutoSaveFile=\r\n"), std::string::npos);
  // The box kept its name: on again, by the action or by the program, it shows it without
  // asking.
  actions->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(Edit("EditAutoSave")->isHidden());
  Check("CheckBoxAutoSave")->setChecked(false);
  EXPECT_TRUE(Edit("EditAutoSave")->isHidden());
  EXPECT_EQ(asked, 1);
}

// "/auto" in any letter case minimises; with "Minimize to System Tray" the window goes to the
// notification area, where there is one.
struct AutoCase {
  const char* name;
  bool tray;
};
class AutoArgument : public Settings, public testing::WithParamInterface<AutoCase> {};

TEST_P(AutoArgument, MinimisesAndHidesOnlyWhereItCanComeBack) {
  sandbox.trayAvailable = GetParam().tray;
  sandbox.arguments = {"/AUTO", "/other"};
  Stored("Directory=%T\r\nMinimizeToSystemTray=ON\r\n");
  Open().show();
  ASSERT_TRUE(WaitFor([&] { return TimerStartDone(); }));
  auto* tray = Find<QSystemTrayIcon>("TrayIcon1");
  if (GetParam().tray) {
    ASSERT_TRUE(WaitFor([&] { return form->isHidden(); }));
    EXPECT_TRUE(tray->isVisible());
    EXPECT_EQ(tray->toolTip(), "HALVERN - Foldwatch");
    // A click on the icon brings the window back.
    emit tray->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(tray->isVisible());
  } else {
    ASSERT_TRUE(WaitFor([&] { return form->isMinimized(); }));
    RunFor(100);
    EXPECT_TRUE(form->isVisible());  // minimised, never hidden without a way back
    EXPECT_FALSE(tray->isVisible());
  }
  EXPECT_FALSE(form->Monitoring());  // "/auto" alone does not watch
}

INSTANTIATE_TEST_SUITE_P(Table, AutoArgument,
                         testing::Values(AutoCase{"with_tray", true},
                                         AutoCase{"without_tray", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Settings, AutoIsOnlyLookedForInTheFirstArgument) {
  sandbox.arguments = {"x", "/auto"};
  Open().show();
  ASSERT_TRUE(WaitFor([&] { return TimerStartDone(); }));
  RunFor(100);
  EXPECT_FALSE(form->isMinimized());
}

TEST_F(Settings, AutoRunAtStartupSetsAndDeletesTheStartWithTheSession) {
  Open();
  EXPECT_EQ(SessionValue(), u"");
  Item("AutoRunatStartup1")->trigger();
  EXPECT_TRUE(Item("AutoRunatStartup1")->isChecked());
  EXPECT_EQ(SessionValue(), u"\"" + sandbox.programFile + u"\" /auto");
  Close();
  // Only the value's presence counts at the next start.
  sandbox.programFile = sandbox.program.RootText(true) + u"moved";
  Open();
  EXPECT_TRUE(Item("AutoRunatStartup1")->isChecked());
  Item("AutoRunatStartup1")->trigger();
  EXPECT_FALSE(Item("AutoRunatStartup1")->isChecked());
  EXPECT_EQ(SessionValue(), u"");
}

TEST_F(Settings, ResetAnsweredNoChangesNothing) {
  Open();
  Item("AutoRunatStartup1")->trigger();
  const std::string before = sandbox.SettingsText();
  QStringList buttons;
  auto box = WhenBoxAppears([&](QMessageBox* b) {
    for (auto button : {QMessageBox::Yes, QMessageBox::No})
      buttons << b->button(button)->text();
    b->button(QMessageBox::No)->click();
  });
  Item("ResettoDefaults1")->trigger();
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->title, "Confirmation");
  EXPECT_EQ(box->text, "Restart Application?");
  EXPECT_EQ(box->icon, QMessageBox::Question);
  EXPECT_EQ(buttons.join(","), "Yes,No");
  EXPECT_EQ(sandbox.SettingsText(), before);
  EXPECT_NE(SessionValue(), u"");
  EXPECT_EQ(sandbox.ended, 0);
}

// Yes: the start with the session and settings.ini go, actions.csv stays, a new instance of the
// program starts (here the probe program, which writes down that it ran) and this one ends.
TEST_F(Settings, ResetAnsweredYesRemovesTheSettingsAndStartsTheProgramAgain) {
  const std::string extension = std::filesystem::path(FW_ACTION_PROBE).extension().string();
  std::filesystem::copy_file(FW_ACTION_PROBE, sandbox.program.Path("probe" + extension));
  sandbox.programFile = sandbox.program.Path("probe" + extension).u16string();
  sandbox.program.Write("actions.csv",
                        "\xEF\xBB\xBF"
                        "Added|x\r\n");
  Open();
  Item("AutoRunatStartup1")->trigger();
  ASSERT_TRUE(sandbox.program.Exists("settings.ini"));
  auto box = WhenBoxAppears([](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); });
  Item("ResettoDefaults1")->trigger();
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(sandbox.ended, 1);
  EXPECT_EQ(SessionValue(), u"");
  EXPECT_FALSE(sandbox.program.Exists("settings.ini"));
  EXPECT_EQ(sandbox.program.Read("actions.csv"),
            "\xEF\xBB\xBF"
            "Added|x\r\n");
  ASSERT_TRUE(WaitFor([&] { return sandbox.program.Exists("probe.out"); }));
  RunFor(100);
  EXPECT_EQ(sandbox.program.Read("probe.out"), "0\n");  // started without arguments
  // Nothing this instance still does writes the settings back.
  Edit("Edit1")->setText("elsewhere");
  EXPECT_FALSE(sandbox.program.Exists("settings.ini"));
}

// A settings folder that cannot be written: one clear message naming the file, however many
// changes follow, and the program goes on.
TEST_F(Settings, SettingsThatCannotBeWrittenAreSaidOnceAndTheProgramGoesOn) {
  sandbox.programFile = sandbox.program.RootText(true) + u"missing" + PathDelimiter() + u"fw";
  sandbox.user.Write("file");
  sandbox.userFolder = sandbox.user.RootText(true) + u"file";  // a file in the way
  std::set<QMessageBox*> boxes;
  QString text;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxes.insert(box);
      text = box->text();
      box->done(QMessageBox::Ok);
    }
  });
  closer.start(10);
  Open();
  ASSERT_TRUE(WaitFor([&] { return !boxes.empty() && TimerStartDone(); }));
  for (const char* typed : {"a", "b", "c"})
    Edit("Edit1")->insert(typed);
  Check("CheckBox1")->click();
  Item("AutoStart1")->trigger();
  RunFor(300);
  EXPECT_EQ(boxes.size(), 1u);
  const QString file = Q(sandbox.userFolder) + QChar(PathDelimiter()) + "HALVERN" +
                       QChar(PathDelimiter()) + "Foldwatch" + QChar(PathDelimiter()) +
                       "settings.ini";
  EXPECT_TRUE(text.contains("\"" + file + "\"")) << text.toStdString();
  // The program goes on with what was set.
  EXPECT_TRUE(Item("AutoStart1")->isChecked());
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  Find<QPushButton>("Button1")->click();
  EXPECT_TRUE(form->Monitoring());
}

// The folders beside the first one: read at start without rewriting the file, changed in
// View > More Folders... (Add, a subfolder check, Remove, OK) and stored under their numbers.
TEST_F(Settings, MoreFoldersAreReadChangedInTheirDialogAndStored) {
  Stored("Directory=%T\r\nDirectory2=%Ta%D\r\nSubdirectories2=OFF\r\nDirectory3=%Tb%D\r\n");
  const std::string before = sandbox.SettingsText();
  const std::u16string d(1, PathDelimiter());
  const std::u16string a = tree.RootText(true) + u"a" + d, c = tree.RootText(true) + u"c" + d;
  Open();
  EXPECT_EQ(form->MoreFolderList(),
            (std::vector<TWatchRoot>{{a, false}, {tree.RootText(true) + u"b" + d, true}}));
  EXPECT_EQ(sandbox.SettingsText(), before + "\r\n");  // only the empty line after the section
  TAppForm::Dialogs().PickFolder = [&](QWidget*, const QString&, const QString&) {
    return Q(tree.RootText(true)) + "c";
  };
  QTimer::singleShot(0, form.get(), [&] {
    auto* dialog = form->findChild<QDialog*>(QStringLiteral("MoreFoldersForm"));
    if (dialog == nullptr) return;  // the item opened nothing; it has not waited either
    [&] {
      dialog->findChild<QPushButton*>(QStringLiteral("ButtonAddFolder"))->click();
      auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("ListFolders"));
      ASSERT_EQ(list->topLevelItemCount(), 3);
      qobject_cast<QCheckBox*>(list->itemWidget(list->topLevelItem(0), 1))->setChecked(true);
      list->setCurrentItem(list->topLevelItem(1));
      dialog->findChild<QPushButton*>(QStringLiteral("ButtonRemoveFolder"))->click();
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }();
    if (dialog->isVisible()) dialog->reject();  // never left open
  });
  Item("MoreFolders1")->trigger();
  const std::vector<TWatchRoot> chosen{{a, true}, {c, true}};
  EXPECT_EQ(form->MoreFolderList(), chosen);
  EXPECT_EQ(sandbox.SettingsText(),
            std::string(kBom) + "[Settings]\r\n" +
                Expand("Directory=%T\r\nDirectory2=%Ta%D\r\nSubdirectories2=ON\r\n"
                       "Directory3=%Tc%D\r\nSubdirectories3=ON\r\n\r\n"));
  Close();
  Open();
  EXPECT_EQ(form->MoreFolderList(), chosen);
}

// The maker's service host may come from settings.ini, which only reads it.
TEST_F(Settings, TheServiceHostIsReadFromTheSettings) {
  Stored("ServiceHost=127.0.0.1:8080\r\n");
  Open();
  EXPECT_EQ(TAppForm::DefaultMakerServices().Host(), MakerServiceHost(u"127.0.0.1:8080"));
  EXPECT_NE(sandbox.SettingsText().find("ServiceHost=127.0.0.1:8080\r\n"), std::string::npos);
  Close();
  sandbox.program.Remove("settings.ini");
  Open();
  EXPECT_EQ(TAppForm::DefaultMakerServices().Host(), MakerServiceHost(u""));
}

// "List Changes Made While Stopped": stored in settings.ini; a Stop keeps the snapshot in the
// user's cache folder, and the next Start lists what changed meanwhile with the picture and the
// tool tip of changes found by rescanning. A snapshot that cannot be used is one line in the
// status bar.
TEST_F(Settings, ListChangesMadeWhileStoppedShowsThemAtTheNextStart) {
  Open();
  Item("ListChangesMadeWhileStopped1")->trigger();
  EXPECT_TRUE(Item("ListChangesMadeWhileStopped1")->isChecked());
  EXPECT_NE(sandbox.SettingsText().find("ListChangesWhileStopped=ON\r\n"), std::string::npos);
  tree.Write("old");
  Edit("Edit1")->setText(Q(tree.RootText(true)));
  TChangeListModel& list = *form->ChangeList();
  auto rowOf = [&](const QString& event, const std::string& name) {
    list.Flush();
    for (int r = 0; r < list.rowCount(); ++r) {
      if (list.Event(r) == event && list.Filename(r).endsWith(QString::fromStdString(name))) {
        return r;
      }
    }
    return -1;
  };
  auto start = [&] {
    Find<QPushButton>("Button1")->click();
    return test::ProbeUntilSeen(tree, [&](const std::string& probe) {
      return WaitFor([&] { return rowOf("Added", probe) >= 0; }, 200);
    });
  };
  ASSERT_TRUE(start());
  EXPECT_TRUE(form->StatusText().contains("No snapshot of an earlier run"))
      << form->StatusText().toStdString();
  Find<QPushButton>("Button1")->click();
  EXPECT_EQ(form->StatusText(), "Monitoring stopped");
  // Under Wine a file id is the bare inode number, which ext4 gives the next new file (the
  // probes included) at once: a second name outside the tree keeps "old"'s number taken, so
  // that the pair is not read as a rename.
  TempTree keep;
  std::filesystem::create_hard_link(tree.Path("old"), keep.Path("old"));
  tree.Write("new");
  tree.Remove("old");
  ASSERT_TRUE(start());
  ASSERT_TRUE(WaitFor([&] { return rowOf("Removed", "old") >= 0 && rowOf("Added", "new") >= 0; }));
  EXPECT_EQ(form->StatusText(), "Monitoring started");
  for (const int row : {rowOf("Removed", "old"), rowOf("Added", "new")}) {
    EXPECT_TRUE(list.Inferred(row));
    EXPECT_EQ(list.ImageIndex(row), 55);
    EXPECT_TRUE(list.data(list.index(row, 1), Qt::ToolTipRole).toString().contains("rescanning"));
  }
  tree.Write("later");  // the walk is over: a live change
  ASSERT_TRUE(WaitFor([&] { return rowOf("Added", "later") >= 0; }));
  const int live = rowOf("Added", "later");
  EXPECT_FALSE(list.Inferred(live));
  EXPECT_TRUE(list.data(list.index(live, 1), Qt::ToolTipRole).isNull());
  Find<QPushButton>("Button1")->click();

  for (const auto& e : std::filesystem::recursive_directory_iterator(sandbox.snapshots.Root())) {
    if (e.is_regular_file()) std::filesystem::resize_file(e.path(), 10);
  }
  ASSERT_TRUE(start());
  EXPECT_TRUE(form->StatusText().contains("The snapshot of the last run is ignored (cut short)"))
      << form->StatusText().toStdString();
  Find<QPushButton>("Button1")->click();
}

}  // namespace
}  // namespace fw
