// What watches the tree on Linux (Settings > Watch Source, key Backend) and who made each change
// (View > Who Made the Change, the Who column, key WhoColumn), in the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/shown_changes.h"
#include "gui_support.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/fanotify_probe.h"
#include "support/named_writer_linux.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;
using test::WaitFor;

constexpr char kBom[] = "\xEF\xBB\xBF";
// What the status bar says where the source cannot tell who made a change.
constexpr char kWhoUnknown[] = "only the fanotify source (Settings > Watch Source) knows";

QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

int Count(const QString& text, const QString& part) {
  return static_cast<int>(text.count(part));
}

class WhoWindow : public testing::Test {
 protected:
  // settings.ini before the window starts: the folder to watch (`tree` unless said) and these
  // lines.
  void Stored(const std::string& lines, const TempTree* folder = nullptr) {
    const TempTree& watched = folder != nullptr ? *folder : tree;
    sandbox.program.Write("settings.ini", std::string(kBom) + "[Settings]\r\nDirectory=" +
                                              Utf16ToUtf8(watched.RootText(true)) + "\r\n" + lines);
  }
  std::string SettingsText() const { return sandbox.SettingsText(); }
  TAppForm& Open() {
    form.reset();  // one window at a time: they share the settings store
    form = std::make_unique<TAppForm>();
    return *form;
  }
  template <class T>
  T* Find(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QAction* Item(const char* name) { return Find<QAction>(name); }
  TChangeListModel& List() { return *form->ChangeList(); }
  const QAbstractItemModel& Shown() { return *Find<QTableView>("ListView1")->model(); }
  QStringList Headers() {
    QStringList headers;
    for (int c = 0; c < Shown().columnCount(); ++c)
      headers << Shown().headerData(c, Qt::Horizontal).toString();
    return headers;
  }
  int RowOf(const std::string& name) {
    List().Flush();
    for (int r = 0; r < List().rowCount(); ++r) {
      if (List().Filename(r).endsWith(QString::fromStdString("/" + name))) return r;
    }
    return -1;
  }
  // Starts watching and waits until a probe file is listed; the list is then emptied again.
  void StartWatching(const TempTree* folder = nullptr) {
    Find<QPushButton>("Button1")->click();
    ASSERT_TRUE(form->Monitoring());
    ASSERT_TRUE(test::ProbeUntilSeen(
        folder != nullptr ? *folder : tree,
        [&](const std::string& probe) { return WaitFor([&] { return RowOf(probe) >= 0; }, 200); }));
    List().Clear();
  }
  // The list exported as CSV to `name` in the side folder; its text.
  std::string ExportCsv(const std::string& name) {
    const QString file = Q(side.RootText(true)) + QString::fromStdString(name);
    TAppForm::Dialogs().SaveFile = [file](QWidget*, TAppForm::TSaveDialog&) { return file; };
    Item("ExporttoCSV1")->trigger();
    return side.Read(name);
  }

  struct RestoreDialogs {
    TAppForm::TDialogs saved = TAppForm::Dialogs();
    ~RestoreDialogs() { TAppForm::Dialogs() = saved; }
  } restoreDialogs;
  test::SettingsSandbox sandbox;
  TempTree tree, side;
  std::unique_ptr<TAppForm> form;
};

// The stored Backend value checks its item (anything else checks Automatic and stays in the
// file as it was) and is the source of the next Start; a choice made is stored and read back.
TEST_F(WhoWindow, TheWatchSourceRoundTripsThroughSettingsIni) {
  const struct {
    const char* what;
    const char* line;  // of settings.ini; empty for none
    const char* checked;
    TSourceKind kind;
  } cases[] = {
      {"auto", "Backend=auto\r\n", "SourceAuto1", TSourceKind::Auto},
      {"inotify", "Backend=inotify\r\n", "SourceInotify1", TSourceKind::Inotify},
      {"fanotify", "Backend=fanotify\r\n", "SourceFanotify1", TSourceKind::Fanotify},
      {"missing", "", "SourceAuto1", TSourceKind::Auto},
      {"garbage", "Backend=kqueue\r\n", "SourceAuto1", TSourceKind::Auto},
      {"other letter case", "Backend=Fanotify\r\n", "SourceAuto1", TSourceKind::Auto},
  };
  const char* const items[] = {"SourceAuto1", "SourceInotify1", "SourceFanotify1"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stored(c.line);
    Open();
    for (const char* item : items)
      EXPECT_EQ(Item(item)->isChecked(), std::string(item) == c.checked) << item;
    // Read only: the file keeps what it had.
    EXPECT_EQ(SettingsText().find("Backend=") != std::string::npos, *c.line != 0);
    if (*c.line != 0) {
      EXPECT_NE(SettingsText().find(c.line), std::string::npos);
    }
    Find<QPushButton>("Button1")->click();
    ASSERT_TRUE(form->Monitoring());
    EXPECT_EQ(form->DirectoryWatch()->Source(), c.kind);
    Find<QPushButton>("Button1")->click();

    // Another choice, stored at once; the next window has it, and so has its next Start.
    const char* other =
        std::string(c.checked) == "SourceInotify1" ? "SourceFanotify1" : "SourceInotify1";
    Item(other)->setChecked(true);
    EXPECT_FALSE(Item(c.checked)->isChecked());
    const bool fanotify = std::string(other) == "SourceFanotify1";
    EXPECT_NE(SettingsText().find(fanotify ? "Backend=fanotify\r\n" : "Backend=inotify\r\n"),
              std::string::npos)
        << SettingsText();
    Open();
    EXPECT_TRUE(Item(other)->isChecked());
    Find<QPushButton>("Button1")->click();
    EXPECT_EQ(form->DirectoryWatch()->Source(),
              fanotify ? TSourceKind::Fanotify : TSourceKind::Inotify);
    form.reset();
  }
}

// With fanotify a file made by a child process of a known name shows that name and its pid in
// the Who column, and the CSV export carries them in a last field "Who".
TEST_F(WhoWindow, FanotifyShowsWhichProcessMadeAChange) {
  if (const std::string why = test::FanotifyUnavailable(tree.Root().string()); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The mark sees the whole file system: a quiet one where there is one (/dev/shm), so that
  // builds beside the test do not keep the source busy with changes elsewhere.
  std::unique_ptr<TempTree> quiet;
  if (test::FanotifyUnavailable("/dev/shm").empty()) {
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", "/dev/shm", 1);
    quiet = std::make_unique<TempTree>();
    if (saved != nullptr) {
      ::setenv("TMPDIR", before.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const TempTree& folder = quiet ? *quiet : tree;
  Stored("Backend=fanotify\r\nWhoColumn=ON\r\n", &folder);
  Open();
  ASSERT_TRUE(Item("Who1")->isChecked());
  EXPECT_EQ(Headers(), QStringList({"Datetime", "Event", "Filename", "Who"}));
  StartWatching(&folder);
  test::NamedWriter writer("fw who writer", (folder.Root() / "made.txt").string());
  ASSERT_GT(writer.Pid(), 0);
  ASSERT_TRUE(WaitFor([&] { return RowOf("made.txt") >= 0; }));
  const QString who = QStringLiteral("fw who writer (%1)").arg(writer.Pid());
  const int row = RowOf("made.txt");
  EXPECT_EQ(List().Who(row), who);
  EXPECT_EQ(Shown().data(Shown().index(row, 3)).toString(), who);
  EXPECT_FALSE(form->StatusText().contains(kWhoUnknown)) << form->StatusText().toStdString();
  EXPECT_NE(ExportCsv("who.csv").find(",fw who writer (" + std::to_string(writer.Pid()) + ")\r\n"),
            std::string::npos);
  EXPECT_EQ(writer.End(), 0);
}

// With inotify the column can be shown, stays empty, and the status bar says why, once; the
// column's place follows the Folder column; exports carry it only while it is shown; its
// visibility is stored.
TEST_F(WhoWindow, InotifyLeavesTheColumnEmptyAndSaysWhyOnce) {
  Stored("Backend=inotify\r\n");
  Open();
  ASSERT_FALSE(Item("Who1")->isChecked());
  EXPECT_EQ(Headers(), QStringList({"Datetime", "Event", "Filename"}));
  Item("Who1")->setChecked(true);
  EXPECT_NE(SettingsText().find("WhoColumn=ON\r\n"), std::string::npos);
  EXPECT_EQ(Headers(), QStringList({"Datetime", "Event", "Filename", "Who"}));
  // The path keeps the room it had as the last column.
  EXPECT_GE(Find<QTableView>("ListView1")->columnWidth(TChangeListModel::FilenameColumn), 200);
  EXPECT_TRUE(
      Shown().headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString().contains("fanotify"));
  StartWatching();
  EXPECT_EQ(Count(form->StatusText(), kWhoUnknown), 1) << form->StatusText().toStdString();
  tree.Write("made.txt", "x");
  ASSERT_TRUE(WaitFor([&] { return RowOf("made.txt") >= 0; }));
  EXPECT_EQ(Shown().data(Shown().index(RowOf("made.txt"), 3)).toString(), "");
  // Off and on again while watching: still said once.
  Item("Who1")->setChecked(false);
  Item("Who1")->setChecked(true);
  EXPECT_EQ(Count(form->StatusText(), kWhoUnknown), 1) << form->StatusText().toStdString();
  const std::string with = ExportCsv("with.csv");
  EXPECT_EQ(with.substr(0, with.find('\n') + 1), "Datetime,Event,Filename,Who\r\n");
  EXPECT_NE(with.find("/made.txt,\r\n"), std::string::npos) << with;

  Item("Who1")->setChecked(false);
  EXPECT_NE(SettingsText().find("WhoColumn=OFF\r\n"), std::string::npos);
  const std::string without = ExportCsv("without.csv");
  EXPECT_EQ(without.substr(0, without.find('\n') + 1), "Datetime,Event,Filename\r\n");
  EXPECT_NE(without.find("/made.txt\r\n"), std::string::npos) << without;

  // With several folders the Who column comes after the Folder column, and a sort by it stays
  // with it as the Folder column comes.
  Find<QPushButton>("Button1")->click();
  Item("Who1")->setChecked(true);
  Find<QTableView>("ListView1")->horizontalHeader()->sectionClicked(3);
  form->SetMoreFolders({{side.RootText(true), true}});
  Find<QPushButton>("Button1")->click();
  ASSERT_TRUE(form->Monitoring());
  EXPECT_EQ(Headers(), QStringList({"Datetime", "Event", "Filename", "Folder", "Who"}));
  EXPECT_EQ(form->ShownChanges()->SortColumn(), TChangeListModel::WhoColumn);
  EXPECT_EQ(Find<QTableView>("ListView1")->horizontalHeader()->sortIndicatorSection(), 4);
}

// fanotify chosen where it is not permitted: the error that names the capability and the fix is
// said once, though both watched folders report it, and inotify watches both. Runs where the
// process lacks CAP_SYS_ADMIN; where it has it, the next test runs it without.
TEST_F(WhoWindow, FanotifyNotPermittedIsSaidOnceAndInotifyWatches) {
  if (test::FanotifyUnavailable(tree.Root().string()).empty()) {
    GTEST_SKIP() << "fanotify is permitted here (WhoWindowWithoutCapability runs this without it)";
  }
  Stored("Backend=fanotify\r\n");
  Open();
  form->SetMoreFolders({{side.RootText(true), true}});
  bool listedBoth = false;
  QString repeats;
  // Both folders' changes listed while the box is open: each folder's error came before them.
  const auto box = test::WhenBoxAppears([&](QMessageBox* open) {
    const auto seen = [&](const std::string& probe) {
      return WaitFor([&] { return RowOf(probe) >= 0; }, 200);
    };
    listedBoth = test::ProbeUntilSeen(tree, seen) && test::ProbeUntilSeen(side, seen);
    repeats = open->informativeText();
  });
  Find<QPushButton>("Button1")->click();
  ASSERT_TRUE(WaitFor([&] { return box->seen && !QApplication::activeModalWidget(); }, 60000));
  EXPECT_TRUE(box->text.contains("fanotify is not permitted")) << box->text.toStdString();
  EXPECT_TRUE(box->text.contains("CAP_SYS_ADMIN")) << box->text.toStdString();
  EXPECT_TRUE(box->text.contains("AmbientCapabilities=CAP_SYS_ADMIN")) << box->text.toStdString();
  EXPECT_TRUE(listedBoth);
  EXPECT_EQ(repeats, "");  // the second folder's report was not said again
  EXPECT_TRUE(form->Monitoring());
}

// The test above, run by this program again without CAP_SYS_ADMIN (as root: setpriv drops it
// from the bounding set, so the new program does not have it).
TEST(WhoWindowWithoutCapability, FanotifyNotPermittedIsSaidOnce) {
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to drop CAP_SYS_ADMIN";
  }
  if (!test::FanotifyUnavailable("/tmp").empty()) {
    GTEST_SKIP() << "fanotify is not permitted here: the test runs as it is";
  }
  test::ChildProcess child;
  ASSERT_TRUE(
      child.Start(u"/usr/bin/setpriv",
                  {u"--bounding-set=-sys_admin", u"--inh-caps=-sys_admin",
                   QCoreApplication::applicationFilePath().toStdU16String(),
                   u"--gtest_filter=WhoWindow.FanotifyNotPermittedIsSaidOnceAndInotifyWatches"}));
  EXPECT_EQ(child.Wait(120000), 0) << child.Stdout() << child.Stderr();
  EXPECT_NE(child.Stdout().find("[  PASSED  ] 1 test"), std::string::npos) << child.Stdout();
  EXPECT_EQ(child.Stdout().find("SKIPPED"), std::string::npos) << child.Stdout();
}

}  // namespace
}  // namespace fw
