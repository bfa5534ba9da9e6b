// The desktop notifications on Linux: the window watching a real folder tells a notification
// server of the test's own, on a private session bus, of the kinds chosen in Settings > Notify
// Me Of; a click on one brings the window up filtered.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui_support.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::WaitFor;

struct Told {
  unsigned id;
  std::string summary, body;
};

class NoticesLinux : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        daemon.Start(u"/usr/bin/dbus-daemon", {u"--session", u"--nofork", u"--print-address"}));
    ASSERT_TRUE(
        daemon.WaitForStdout([](const std::string& out) { return out.find('\n') != out.npos; }));
    address = daemon.Stdout().substr(0, daemon.Stdout().find('\n'));
    bus.emplace("DBUS_SESSION_BUS_ADDRESS", address);
  }
  void TearDown() override {
    if (!form) return;
    form->close();
    form.reset();  // its bus connection goes before the bus
  }
  void StartServer(bool markup) {
    std::vector<std::u16string> args;
    if (markup) args.push_back(u"markup");
    ASSERT_TRUE(server.Start(Utf8ToUtf16(FW_NOTIFICATION_SERVER), args));
    ASSERT_TRUE(server.WaitForStdout([](const std::string& out) { return out == "ready\n"; }))
        << server.Stderr();
  }
  void StartWatching() {
    form.emplace();
    form->findChild<QLineEdit*>("Edit1")->setText(QString::fromStdU16String(tree.RootText(true)));
    form->findChild<QPushButton*>("Button1")->click();
    ASSERT_TRUE(test::ProbeUntilSeen(tree, [&](const std::string& probe) {
      return WaitFor([&] { return Listed(probe); }, 200);
    }));
  }
  bool Listed(const std::string& name) {
    TChangeListModel& list = *form->ChangeList();
    list.Flush();
    for (int r = 0; r < list.rowCount(); ++r) {
      if (list.Filename(r).endsWith(QString::fromStdString(name))) return true;
    }
    return false;
  }
  void Choose(const char* item) { form->findChild<QAction*>(item)->setChecked(true); }
  // What the server was told, in order.
  std::vector<Told> TellsSoFar() const {
    std::vector<Told> told;
    const std::string out = server.Stdout();
    std::size_t at = out.find('\n') + 1;  // after "ready"
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = out.substr(at, end - at);
      const std::size_t tab1 = line.find('\t');
      const std::size_t tab2 = line.find('\t', tab1 + 1);
      told.push_back({static_cast<unsigned>(std::stoul(line.substr(0, tab1))),
                      line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
    }
    return told;
  }
  std::vector<Told> WaitForTells(std::size_t count) {
    WaitFor([&] { return TellsSoFar().size() >= count; }, 20000);
    return TellsSoFar();
  }
  std::string FolderName() const { return tree.Root().filename().string(); }
  // The user's click on a notification, as the server reports it.
  void Click(unsigned id) {
    QDBusConnection test = QDBusConnection::connectToBus(QString::fromStdString(address),
                                                         QStringLiteral("notices-test"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("fw.test.NotificationServer"), QStringLiteral("Click"));
    call << id;
    const QDBusMessage answer = test.call(call);
    EXPECT_NE(answer.type(), QDBusMessage::ErrorMessage) << answer.errorMessage().toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("notices-test"));
  }

  test::ChildProcess daemon, server;
  std::string address;
  std::optional<test::ScopedVariable> bus;
  test::SettingsSandbox sandbox;
  test::TempTree tree;
  std::optional<TAppForm> form;
};

// Chosen kinds only, one notification per burst and kind with the count and the folder's name,
// a single change named; a name's markup characters shown as themselves. Stored in
// settings.ini, and a click brings the window up with the filter set to the burst's kind.
TEST_F(NoticesLinux, BurstsOfChosenKindsAreToldAndAClickShowsThemFiltered) {
  StartServer(true);
  StartWatching();
  for (const char* name : {"r1", "r2", "r3"})
    tree.Write(name, "x");
  ASSERT_TRUE(WaitFor([&] { return Listed("r3"); }));
  ASSERT_TRUE(TellsSoFar().empty());  // nothing chosen: nothing told
  Choose("NotifyAdded1");
  Choose("NotifyRemoved1");
  EXPECT_NE(sandbox.SettingsText().find("NotifyAdded=ON"), std::string::npos);
  EXPECT_NE(sandbox.SettingsText().find("NotifyRemoved=ON"), std::string::npos);

  tree.Write("a&b<c>.txt", "");
  for (const char* name : {"r1", "r2", "r3"})
    tree.Remove(name);
  std::vector<Told> told = WaitForTells(2);
  ASSERT_EQ(told.size(), 2u);
  std::sort(told.begin(), told.end(),
            [](const Told& a, const Told& b) { return a.summary < b.summary; });
  EXPECT_EQ(told[0].summary, "3 files removed in " + FolderName());
  EXPECT_EQ(told[0].body.substr(2), " and 2 more");
  EXPECT_EQ(told[1].summary, "File added in " + FolderName());
  EXPECT_EQ(told[1].body, "a&amp;b&lt;c&gt;.txt");

  EXPECT_FALSE(form->isVisible());
  Click(told[0].id);
  ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
  EXPECT_TRUE(form->findChild<QWidget*>("PanelFilter")->isVisible());
  for (const char* name :
       {"FilterAdded", "FilterModified", "FilterRenamedOld", "FilterRenamedNew"}) {
    EXPECT_FALSE(form->findChild<QCheckBox*>(name)->isChecked()) << name;
  }
  EXPECT_TRUE(form->findChild<QCheckBox*>("FilterRemoved")->isChecked());
  EXPECT_TRUE(form->findChild<QCheckBox*>("FilterRescanned")->isChecked());
  EXPECT_TRUE(WaitFor([&] { return form->RowCountText().startsWith("3 of "); }))
      << form->RowCountText().toStdString();
}

// While the window is active its list is seen: nothing is told. A server without markup is
// given the name as it is.
TEST_F(NoticesLinux, NothingIsToldWhileTheWindowIsActive) {
  StartServer(false);
  StartWatching();
  Choose("NotifyAdded1");
  form->show();
  form->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return form->isActiveWindow(); }));
  tree.Write("seen.txt", "");
  ASSERT_TRUE(WaitFor([&] { return Listed("seen.txt"); }));
  form->hide();
  ASSERT_TRUE(WaitFor([&] { return !form->isActiveWindow(); }));
  tree.Write("a&b.txt", "");
  ASSERT_TRUE(WaitFor([&] { return Listed("a&b.txt"); }));
  const std::vector<Told> told = WaitForTells(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].summary, "File added in " + FolderName());
  EXPECT_EQ(told[0].body, "a&b.txt");
}

}  // namespace
}  // namespace fw
