// The Linux sides of the services: the INI file of the update store, the identifier derived
// from the machine id, the locale code, and the host taken from the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/locale_code.h"
#include "platform/machine_id.h"
#include "platform/text.h"
#include "platform/update_store.h"
#include "services/service_host.h"
#include "services/update_check.h"
#include "support/fifo_linux.h"
#include "support/service_server.h"
#include "support/temp_tree.h"
#include "support/test_store.h"

namespace fw {
namespace {

// Runs a command through popen and returns its standard output with trailing line breaks removed.
// If popen fails, the pipe is null and the result is empty. The unique_ptr closes the pipe with
// pclose.
std::string Shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get()))
    out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

TEST(UpdateStoreLinux, AnIniFileOfTheUsersOwnThatKeepsWhatItDoesNotKnow) {
  test::TempTree tree;
  tree.MakeDir("cfg");
  // The file holds a comment, another section with the same key, a section and key named in lower
  // case, and a value that contains "=".
  tree.Write("cfg/update-check.ini",
             "; kept\n[Other]\nShowUpdate=9\n\n[settings]\nshowupdate = 1\nExtra=x=y\n");
  const std::u16string location = Utf8ToUtf16(tree.Path("cfg/update-check.ini").string());
  {
    // The store is scoped so that the file is read back only after the store is destroyed.
    TUpdateStore s(location);
    EXPECT_EQ(s.ReadString(u"Settings", u"ShowUpdate"), u" 1");  // names in any case
    // The value is everything after the first "=", so "x=y" stays whole, and the space after "="
    // is kept above.
    EXPECT_EQ(s.ReadString(u"Settings", u"Extra"), u"x=y");
    s.WriteString(u"Settings", u"ShowUpdate", u"0");
    // A line feed in a value is written as a space, so it cannot start a new line in the file.
    s.WriteString(u"Settings", u"CurrentVersion", u"line\nbreak");
  }
  // The existing key is rewritten in place, with the name as WriteString gave it and no spaces
  // around "=". The other section and the comment are untouched, and the new key is appended to
  // the matching section.
  EXPECT_EQ(tree.Read("cfg/update-check.ini"),
            "; kept\n[Other]\nShowUpdate=9\n\n[settings]\nShowUpdate=0\nExtra=x=y\n"
            "CurrentVersion=line break\n");

  // A new store: its folders and file are made for the user alone.
  const std::u16string fresh = Utf8ToUtf16(tree.Path("new/a/b/update-check.ini").string());
  // Writing to a store whose folders do not exist creates them, and a "[Settings]" section holding
  // the key.
  TUpdateStore(fresh).WriteString(u"Settings", u"ShowUpdate", u"1");
  EXPECT_EQ(tree.Read("new/a/b/update-check.ini"), "[Settings]\nShowUpdate=1\n");
  struct stat st;
  ASSERT_EQ(::stat(tree.Path("new/a/b/update-check.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The mode is checked on the intermediate folder "new/a" as well, not only the last one.
  ASSERT_EQ(::stat(tree.Path("new/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UpdateStoreLinux, AStoreThatCannotBeMadeFailsToOpen) {
  test::TempTree tree;
  // A regular file sits where a folder is needed, so the path cannot be created and constructing
  // the store throws EOSError.
  tree.Write("file", "x");
  EXPECT_THROW(TUpdateStore(Utf8ToUtf16(tree.Path("file/sub/update-check.ini").string())),
               EOSError);
}

// update-check.ini and the machine id are read without waiting: a FIFO in their place is a store
// that cannot be opened (the check goes on with the defaults and writes nothing) and an id that
// cannot be read.
TEST(UpdateStoreLinux, AFifoInPlaceOfTheStoreOrTheMachineIdIsNotWaitedFor) {
  test::TempTree tree;
  const std::string store = tree.Path("update-check.ini").string();
  ASSERT_TRUE(test::MakeFifo(store));
  test::TServiceServer server;
  server.Script("/php/check2.php",
                "<version>2.1</version>\r\n<url>https://dl.example/fw</url>\r\n");
  TCheckState state;
  TCheckContext context;
  context.Host = server.Host();
  context.AppDisplayName = u"HALVERN - Foldwatch";
  context.AppVersion = u"2.0";
  context.StoreLocation = Utf8ToUtf16(store);
  context.TimeoutMs = 2000;
  // Every context callback returns a fixed value, so the outcome depends only on the server and
  // the store.
  context.TodayText = [] { return std::u16string(u"3/15/2024"); };
  context.MachineGuid = [] { return std::u16string(u"4c4c4544-0042-3510-8052-b4c04f4e3432"); };
  context.LocaleCode = [] { return std::u16string(u"de-DE"); };
  context.OsDescription = [] { return std::u16string(u"TestOS"); };
  EXPECT_TRUE(test::EndsWithoutAWriter(store, [&] { RunUpdateCheck(state, context); }));
  // With the store unopened the check uses the defaults, so ShowUpdateValue is 1 and the server's
  // 2.1 still counts as new.
  EXPECT_EQ(state.ShowUpdateValue, 1);
  EXPECT_TRUE(state.NewVersionFound);
  struct stat st;
  // lstat looks at the path itself, so a write that replaced the FIFO with a file would show here
  // as another type.
  ASSERT_EQ(::lstat(store.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "nothing is written to a store that cannot be opened";

  const std::string id = tree.Path("machine-id").string();
  ASSERT_TRUE(test::MakeFifo(id));
  bool refused = false;
  EXPECT_TRUE(test::EndsWithoutAWriter(id, [&] {
    try {
      // The id reader must refuse a FIFO by throwing; refused records that it did.
      GetMachineGuidFrom(Utf8ToUtf16(id));
    } catch (const Exception&) {
      refused = true;
    }
  }));
  EXPECT_TRUE(refused);
}

TEST(UpdateStoreLinux, LivesInTheXdgConfigFolder) {
  const char* old = ::getenv("XDG_CONFIG_HOME");
  // The variable is saved and put back at the end, so other tests see the environment unchanged,
  // even after a failed EXPECT.
  const std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(UpdateStoreLocation(u"HALVERN", u"Foldwatch"),
            u"/cfg/HALVERN/Foldwatch/update-check.ini");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  // The fallback joins ".config" straight onto DefaultWatchFolder's result.
  EXPECT_EQ(UpdateStoreLocation(u"HALVERN", u"Foldwatch"),
            DefaultWatchFolder() + u".config/HALVERN/Foldwatch/update-check.ini");
  if (old) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(MachineIdLinux, TheMachineIdNeverLeavesAsItIs) {
  test::TempTree tree;
  // A 32-digit hexadecimal id followed by a line feed, as the file is laid out on disk.
  tree.Write("machine-id", "0123456789abcdef0123456789abcdef\n");
  const std::u16string derived = GetMachineGuidFrom(Utf8ToUtf16(tree.Path("machine-id").string()));
  // HMAC-SHA256(key: the id's bytes, message: the application key), first half, UUID v4.
  EXPECT_EQ(derived, u"9c2b42e3-9537-446a-b4bb-a4e1ffae9469");

  tree.Write("empty", "");
  // An empty file and a missing file both give an empty id rather than an error, while malformed
  // contents throw.
  EXPECT_EQ(GetMachineGuidFrom(Utf8ToUtf16(tree.Path("empty").string())), u"");
  EXPECT_EQ(GetMachineGuidFrom(Utf8ToUtf16(tree.Path("missing").string())), u"");
  // The malformed cases are too short, one digit that is not hexadecimal, and the text
  // "uninitialized".
  for (const char* bad : {"0123", "0123456789abcdef0123456789abcdeg", "uninitialized"}) {
    tree.Write("bad", bad);
    EXPECT_THROW(GetMachineGuidFrom(Utf8ToUtf16(tree.Path("bad").string())), Exception) << bad;
  }
}

TEST(MachineIdLinux, SameAsSystemdsApplicationSpecificId) {
  // Skipped, not failed, where the machine has no /etc/machine-id or no systemd-id128 tool.
  if (!FileExists(u"/etc/machine-id") || Shell("command -v systemd-id128").empty()) {
    GTEST_SKIP() << "no machine id or no systemd-id128 here";
  }
  std::string key;
  // The application key's bytes are written as lower-case hex pairs, the form the --app-specific
  // option takes.
  for (auto b : kMachineIdApplicationKey) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  const std::string expected = Shell("systemd-id128 machine-id -u --app-specific=" + key);
  EXPECT_EQ(Utf16ToUtf8(GetMachineGuid()), expected);
  // The derived id must not contain the first 32 characters of the raw machine id.
  EXPECT_EQ(
      Utf16ToUtf8(GetMachineGuid()).find(ReadRegularFile(u"/etc/machine-id", 4096).substr(0, 32)),
      std::string::npos);
}

TEST(LocaleCodeLinux, FromThePosixLocaleName) {
  struct Case {
    const char* name;
    const char16_t* code;
  } cases[] = {
      {"de_DE.UTF-8", u"de-DE"},
      {"en_US", u"en-US"},
      {"sr_RS@latin", u"sr-RS"},
      {"fil_PH.UTF-8", u"fil-PH"},
      {"C", u"en-US"},
      {"C.UTF-8", u"en-US"},
      {"POSIX", u"en-US"},
      {"", u"en-US"},
      {"de", u"xx"},
      {"DE_de", u"xx"},
      {"en_USA", u"xx"},
      {"../../etc", u"xx"},
  };
  // Language and region are kept and joined by "-", while the codeset and any "@" modifier are
  // dropped. C, C.UTF-8, POSIX and an empty name give en-US. Names without a lower-case language
  // and a two-letter upper-case region give "xx".
  for (const auto& c : cases)
    EXPECT_EQ(LocaleCodeOfName(c.name), c.code) << c.name;
}

TEST(ServiceHostLinux, TheEnvironmentWinsThenTheSettingThenTheMaker) {
  ::unsetenv(kServiceHostVariable);
  // The variable is cleared first, so nothing set in the running environment decides these checks.
  // An empty setting falls back to the built-in host, a setting is trimmed, and one with path or
  // query characters also falls back.
  EXPECT_EQ(MakerServiceHost(u""), u"www.halvern.example");
  EXPECT_EQ(MakerServiceHost(u" updates.example.org "), u"updates.example.org");
  EXPECT_EQ(MakerServiceHost(u"evil.example/x?"), u"www.halvern.example");
  ::setenv(kServiceHostVariable, "127.0.0.1:8080", 1);
  // A valid environment value, port included, wins over the setting; one with a scheme is ignored
  // and the setting is used.
  EXPECT_EQ(MakerServiceHost(u"updates.example.org"), u"127.0.0.1:8080");
  ::setenv(kServiceHostVariable, "http://bad", 1);
  EXPECT_EQ(MakerServiceHost(u"updates.example.org"), u"updates.example.org");
  ::unsetenv(kServiceHostVariable);
}

}  // namespace
}  // namespace fw
