// Linux: "Auto Run at Startup" is a freedesktop autostart entry. The entry is started the way
// the desktop starts it (GLib's `gio launch`), from paths that need quoting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/text.h"
#include "support/child_process.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::TempTree;

TEST(SessionStartLinux, WritesReadsAndRemovesTheAutostartEntry) {
  TempTree tree;
  // The autostart folder is created when missing.
  const TSessionStart start(tree.RootText(true) + u"config/autostart", u"HALVERN - Foldwatch");
  EXPECT_EQ(start.Where(), tree.RootText(true) + u"config/autostart/HALVERN-Foldwatch.desktop");
  EXPECT_EQ(start.Read(), u"");
  // "%" starts a field code anywhere in the line: it is doubled.
  start.Write(u"/opt/fold watch/50%/foldwatch");
  EXPECT_EQ(tree.Read("config/autostart/HALVERN-Foldwatch.desktop"),
            "[Desktop Entry]\nType=Application\nName=HALVERN - Foldwatch\n"
            "Exec=\"/opt/fold watch/50%%/foldwatch\" /auto\n");
  EXPECT_EQ(start.Read(), u"\"/opt/fold watch/50%%/foldwatch\" /auto");
  start.Remove();
  EXPECT_FALSE(tree.Exists("config/autostart/HALVERN-Foldwatch.desktop"));
  EXPECT_EQ(start.Read(), u"");
  EXPECT_NO_THROW(start.Remove());  // nothing to remove
}

TEST(SessionStartLinux, AnEntryTheDesktopReadsAsDeletedIsOff) {
  TempTree tree;
  tree.Write("HALVERN-Foldwatch.desktop",
             "# edited\n[Desktop Entry]\nExec = foldwatch /auto\nHidden=true\n");
  EXPECT_EQ(TSessionStart(tree.RootText(), u"HALVERN - Foldwatch").Read(), u"");
  tree.Write("HALVERN-Foldwatch.desktop", "[Desktop Entry]\nExec = foldwatch /auto\n");
  EXPECT_EQ(TSessionStart(tree.RootText(), u"HALVERN - Foldwatch").Read(), u"foldwatch /auto");
}

TEST(SessionStartLinux, AnEntryThatCannotBeWrittenThrows) {
  TempTree tree;
  tree.Write("file");
  EXPECT_THROW(TSessionStart(tree.RootText(true) + u"file/autostart", u"X").Write(u"/bin/true"),
               EOSError);
  // A path the entry cannot hold (not UTF-8) is refused rather than written wrongly.
  EXPECT_THROW(
      TSessionStart(tree.RootText(), u"X").Write(std::u16string(u"/opt/") + char16_t(0xDCE9)),
      EOSError);
  EXPECT_FALSE(tree.Exists("X.desktop"));
}

TEST(SessionStartLinux, TheEntryNameIsSafeAsAFileName) {
  EXPECT_EQ(SessionStartEntryName(u"HALVERN - Foldwatch"), u"HALVERN-Foldwatch.desktop");
  EXPECT_EQ(SessionStartEntryName(u"../etc/ x"), u"etc-x.desktop");
  EXPECT_EQ(SessionStartEntryName(u"\u00DCber Tool"), u"ber-Tool.desktop");
  EXPECT_EQ(SessionStartEntryName(u" - "), u"Foldwatch.desktop");
}

// The program in folders whose names mean something to the desktop-entry rules or to a shell.
// (Not "%": GLib 2.74 checks that the program exists before it expands "%%", so a program path
// with "%" cannot start from an entry there, however it is written.)
class SessionStartLaunch : public testing::TestWithParam<const char*> {};

TEST_P(SessionStartLaunch, TheDesktopStartsTheProgramWithAuto) {
  TempTree tree;
  tree.MakeDir(GetParam());
  const auto program = tree.Path(GetParam()) / "probe";
  std::filesystem::copy_file(FW_ACTION_PROBE, program);
  const TSessionStart start(tree.RootText(true) + u"autostart", u"HALVERN - Foldwatch");
  start.Write(program.u16string());

  test::ChildProcess gio;
  ASSERT_TRUE(gio.Start(u"/usr/bin/gio", {u"launch", start.Where()}))
      << "GLib's gio (Debian package libglib2.0-bin) is needed";
  EXPECT_EQ(gio.Wait(), 0) << gio.Stderr();
  const std::string out = std::string(GetParam()) + "/probe.out";
  for (int i = 0; i < 1000 && !tree.Exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(tree.Exists(out));
  EXPECT_EQ(tree.Read(out), "1\n/auto\n");  // one argument: /auto
}

INSTANTIATE_TEST_SUITE_P(Table, SessionStartLaunch,
                         testing::Values("with space", "double\"quote", "single'quote",
                                         "back\\slash", "dollar$HOME", "back`tick`",
                                         "semi;colon & amp", "line\nbreak"));

}  // namespace
}  // namespace fw
