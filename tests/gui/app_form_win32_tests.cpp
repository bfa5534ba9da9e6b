// The window's Windows behaviour: drive roots, backslash paths, the 255-character drop, the
// named mutex of the program, the notifications' balloon.
#include <gtest/gtest.h>
#include <windows.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QUrl>

#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui_support.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

TEST(WindowWin32, DefaultFolderIsTheDriveRootAndADroppedRootStaysARoot) {
  TAppForm form;
  auto* edit = form.findChild<QLineEdit*>("Edit1");
  EXPECT_EQ(edit->text(), "C:\\");
  edit->setText("Z:\\tmp\\");
  form.DropPaths({"C:\\"});
  EXPECT_EQ(edit->text(), "C:\\");
}

TEST(WindowWin32, ADroppedPathIsCutTo255CharactersBeforeItIsExamined) {
  TAppForm form;
  auto* edit = form.findChild<QLineEdit*>("Edit1");
  const QString folder = "C:\\" + QString(200, 'a');
  const QString dropped = folder + "\\" + QString(100, 'b') + ".txt";  // 306 characters
  form.DropPaths({dropped});
  // Not a folder: its folder part is taken, of the first 255 characters.
  const QString cut = dropped.left(255);
  EXPECT_EQ(edit->text(), cut.left(cut.lastIndexOf('\\')) + "\\");
}

TEST(WindowWin32, RowsShowWindowsPathsWithBackslashes) {
  test::TempTree tree;
  TAppForm form;
  form.findChild<QLineEdit*>("Edit1")->setText(Q(tree.RootText(true)));
  form.findChild<QPushButton*>("Button1")->click();
  auto& list = *form.ChangeList();
  auto has = [&](const QString& path, int timeoutMs) {
    return test::WaitFor(
        [&] {
          list.Flush();
          for (int r = 0; r < list.rowCount(); ++r) {
            if (list.Filename(r) == path) return true;
          }
          return false;
        },
        timeoutMs);
  };
  ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
    return has(Q(tree.RootText(true)) + QString::fromStdString(probe), 300);
  }));
  EXPECT_TRUE(Q(tree.RootText(true)).contains('\\'));
  tree.MakeDir("sub");
  ASSERT_TRUE(has(Q(tree.RootText(true)) + "sub", 10000));
  tree.Write("sub/x.txt");
  EXPECT_TRUE(has(Q(tree.RootText(true)) + "sub\\x.txt", 10000));
}

TEST(WindowWin32, OnlineHelpOpensTheProductsHelpPageWithoutComplaint) {
  TAppForm form;
  EXPECT_EQ(TAppForm::HelpPageAddress(), "https://www.halvern.example/help/foldwatch/");
  auto box = test::WhenBoxAppears({}, 2000);
  form.findChild<QAction*>("Help2")->trigger();  // ShellExecuteW; whatever it says is ignored
  test::RunFor(300);
  EXPECT_FALSE(box->seen);
}

// A change of a chosen kind while the window is not active is told by a balloon of the icon in
// the notification area, which is shown for it; a click on the balloon brings the window up
// filtered by the kind. The balloon itself is drawn by the desktop (Wine's may draw none), and
// the click is the tray icon's signal, given here as the desktop gives it.
TEST(WindowWin32, AChangeOfAChosenKindIsToldByTheTrayIconsBalloon) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no notification area here";
  test::SettingsSandbox sandbox;
  test::TempTree tree;
  TAppForm form;
  form.findChild<QLineEdit*>("Edit1")->setText(Q(tree.RootText(true)));
  form.findChild<QPushButton*>("Button1")->click();
  auto& list = *form.ChangeList();
  const auto listed = [&](const std::string& name) {
    list.Flush();
    for (int r = 0; r < list.rowCount(); ++r) {
      if (list.Filename(r).endsWith(QString::fromStdString(name))) return true;
    }
    return false;
  };
  ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
    return test::WaitFor([&] { return listed(probe); }, 300);
  }));
  auto* tray = form.findChild<QSystemTrayIcon*>("TrayIcon1");
  ASSERT_FALSE(tray->isVisible());
  form.findChild<QAction*>("NotifyAdded1")->setChecked(true);
  tree.Write("told.txt");
  EXPECT_TRUE(test::WaitFor([&] { return tray->isVisible(); }, 20000));
  emit tray->messageClicked();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.findChild<QWidget*>("PanelFilter")->isVisible());
  EXPECT_TRUE(form.findChild<QCheckBox*>("FilterAdded")->isChecked());
  EXPECT_FALSE(form.findChild<QCheckBox*>("FilterRemoved")->isChecked());
}

// Windows has one source, which does not say who made a change: neither Settings > Watch Source
// nor View > Who Made the Change is there, the list keeps its three columns, and the keys that a
// Linux copy of the program stored survive a rewrite of settings.ini as they were.
TEST(WindowWin32, OffersNoChoiceOfSourceNorWhoAndKeepsTheirKeys) {
  test::SettingsSandbox sandbox;
  sandbox.program.Write("settings.ini",
                        "\xEF\xBB\xBF[Settings]\r\nBackend=fanotify\r\nWhoColumn=ON\r\n");
  TAppForm form;
  for (const char* name : {"WatchSource1", "SourceAuto1", "SourceFanotify1", "Who1"})
    EXPECT_EQ(form.findChild<QAction*>(name), nullptr) << name;
  EXPECT_EQ(form.ChangeList()->columnCount(), 3);
  form.findChild<QCheckBox*>("CheckBox1")->setChecked(false);  // a rewrite
  const std::string text = sandbox.SettingsText();
  EXPECT_NE(text.find("Subdirectories=OFF\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Backend=fanotify\r\nWhoColumn=ON\r\n"), std::string::npos) << text;
}

// The program holds its named mutex; a second copy shares it and runs all the same.
TEST(ProgramWin32, HoldsTheNamedMutexAndASecondCopyRunsToo) {
  test::ChildProcess first, second;
  ASSERT_TRUE(first.Start(test::TestPath(FW_GUI_PATH), {}));
  HANDLE mutex = nullptr;
  test::WaitFor([&] {
    mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, L"HALVERN_Foldwatch");
    return mutex != nullptr;
  });
  ASSERT_NE(mutex, nullptr);
  ASSERT_TRUE(second.Start(test::TestPath(FW_GUI_PATH), {}));
  test::RunFor(1500);
  EXPECT_EQ(first.Wait(0), -1);   // still running
  EXPECT_EQ(second.Wait(0), -1);  // still running
  ::CloseHandle(mutex);
}

}  // namespace
}  // namespace fw
