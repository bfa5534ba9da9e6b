// The window on a Linux desktop: what the program answers without a window, and "Go to Folder
// Location" through the desktop's file manager on the session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gui/file_manager.h"
#include "gui_support.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/scoped_variable.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromStdU16String(text);
}

// "--help" and "--version" print and end, as command-line programs do: no display is needed
// (with none, a window could not even be made), nothing goes to standard error.
TEST(ProgramLinux, HelpAndVersionAnswerWithoutAWindow) {
  const test::ScopedVariable noDisplay("DISPLAY", std::nullopt);
  const test::ScopedVariable noWayland("WAYLAND_DISPLAY", std::nullopt);
  const test::ScopedVariable platform("QT_QPA_PLATFORM", "xcb");
  const struct {
    const char16_t* option;
    const char* begins;
  } cases[] = {
      {u"--help", "Usage: foldwatch [/auto] [FOLDER]\n"},
      {u"-h", "Usage: foldwatch [/auto] [FOLDER]\n"},
      {u"--version", "Foldwatch 2.0\n"},
  };
  for (const auto& c : cases) {
    test::ChildProcess program;
    ASSERT_TRUE(program.Start(test::TestPath(FW_GUI_PATH), {c.option}));
    EXPECT_EQ(program.Wait(30000), 0);
    EXPECT_EQ(program.Stdout().rfind(c.begins, 0), 0u) << program.Stdout();
    EXPECT_EQ(program.Stderr(), "");
  }
}

// A session bus of the test's own, and xdg-open replaced by a script that writes down what it
// was given (whole, through a rename: the test reads the file as soon as it is there).
class FileManagerLinux : public testing::Test {
 protected:
  FileManagerLinux() {
    bin.Write("xdg-open",
              "#!/bin/sh\nd=$(dirname \"$0\")\n"
              "{ cat \"$d/opened\" 2>/dev/null; printf '%s\\n' \"$@\"; } > \"$d/.opened.$$\"\n"
              "mv \"$d/.opened.$$\" \"$d/opened\"\n");
    std::filesystem::permissions(bin.Path("xdg-open"), std::filesystem::perms::owner_all);
  }
  void SetUp() override {
    ASSERT_TRUE(
        daemon.Start(u"/usr/bin/dbus-daemon", {u"--session", u"--nofork", u"--print-address"}));
    ASSERT_TRUE(
        daemon.WaitForStdout([](const std::string& out) { return out.find('\n') != out.npos; }));
    bus.emplace("DBUS_SESSION_BUS_ADDRESS", daemon.Stdout().substr(0, daemon.Stdout().find('\n')));
  }
  void StartFileManager() {
    ASSERT_TRUE(manager.Start(u"/usr/bin/python3",
                              {Utf8ToUtf16(FW_FAKE_FILE_MANAGER), bin.RootText(true) + u"calls"}));
    ASSERT_TRUE(manager.WaitForStdout([](const std::string& out) { return out == "ready\n"; }))
        << manager.Stderr();
  }
  std::string Written(const char* name) {
    test::WaitFor([&] { return bin.Exists(name); }, 20000);
    return bin.Exists(name) ? bin.Read(name) : std::string();
  }

  test::TempTree bin, folder;
  test::ScopedVariable path{"PATH", bin.Root().string() + ":/usr/bin:/bin"};
  test::ChildProcess daemon, manager;
  std::optional<test::ScopedVariable> bus;
};

// The item is selected by the file manager (ShowItems), a folder alone shown (ShowFolders), each
// as a URI of the name's exact bytes; nothing is opened otherwise.
TEST_F(FileManagerLinux, TheFileManagerShowsTheItemOrTheFolder) {
  StartFileManager();
  folder.Write("a b%.txt");
  ShowInFileManager(Q(folder.RootText()), Q(folder.RootText(true) + u"a b%.txt"));
  const std::string uri = "file://" + folder.Root().string();
  EXPECT_EQ(Written("calls"), "ShowItems " + uri + "/a%20b%25.txt\n");
  // "d\xE9j\xE0" as UTF-8, then a byte that is no UTF-8 (a Latin-1 name): kept as it is.
  ShowInFileManager(Q(folder.RootText(true) + u"d\u00E9j\u00E0" + Utf8ToUtf16("\xE9")), {});
  ASSERT_TRUE(
      test::WaitFor([&] { return bin.Read("calls").find("ShowFolders") != std::string::npos; }));
  EXPECT_EQ(bin.Read("calls"),
            "ShowItems " + uri + "/a%20b%25.txt\nShowFolders " + uri + "/d%C3%A9j%C3%A0%E9\n");
  test::RunFor(200);
  EXPECT_FALSE(bin.Exists("opened"));  // the file manager answered: no xdg-open
}

// A bus without a file manager, and no bus at all: the folder is opened with xdg-open.
TEST_F(FileManagerLinux, WithoutAFileManagerTheFolderIsOpenedWithXdgOpen) {
  ShowInFileManager(Q(folder.RootText()), Q(folder.RootText(true) + u"x.txt"));
  EXPECT_EQ(Written("opened"), folder.Root().string() + "\n");
  daemon.Kill();
  ASSERT_GE(daemon.Wait(), -1);
  std::filesystem::remove(bin.Path("opened"));
  ShowInFileManager(Q(folder.RootText()), {});
  EXPECT_EQ(Written("opened"), folder.Root().string() + "\n");
}

}  // namespace
}  // namespace fw
