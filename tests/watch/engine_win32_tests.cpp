// What only the Windows worker has: its fixed-size read buffer; the walk's file ids.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/change_recorder.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"
#include "watch/tree_recovery.h"

namespace fw {
namespace {

using test::ChangeRecorder;
using test::Describe;
using test::TempTree;

// Under Wine, files made by this process arrive slower than the worker collects them; a native
// Linux process makes them fast enough (Wine starts Unix programs from CreateProcessW). On
// Windows itself an in-process burst is fast enough. Returns false when it could not start.
bool Burst(const TempTree& tree, int count) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) {
    for (int i = 0; i < count; ++i)
      tree.Write("burst-" + std::to_string(i));
    tree.Write("burst-done");
    return true;
  }
  char* unixPath = toUnix(tree.Root().wstring().c_str());
  if (unixPath == nullptr) return false;
  std::wstring cmd = L"Z:\\bin\\sh -c \"cd '";
  for (const char* p = unixPath; *p; ++p)
    cmd.push_back(static_cast<wchar_t>(*p));
  cmd +=
      L"' && seq -f burst-%g 1 " + std::to_wstring(count) + L" | xargs touch; touch burst-done\"";
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
    return false;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

// More changes than one buffer holds, arriving faster than they are collected: the system
// drops them and says so (a completion with 0 bytes, or under Wine error 1022), and the owner
// gets error 1022, never a silent loss.
TEST(EngineWin32, ChangesThatOverflowTheBufferAreReportedAs1022) {
  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
  watch.SetBufferSize(1);
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.AwaitWatched(tree));
  ASSERT_TRUE(Burst(tree, 20000));
  ASSERT_TRUE(recorder.WaitUntil([&](auto&) { return tree.Exists("burst-done"); }, 60000));
  ASSERT_TRUE(recorder.WaitForError(20000)) << recorder.Changes().size() << " changes";
  for (const auto& e : recorder.Errors())
    EXPECT_EQ(e.code, 1022) << Describe(recorder.Errors());
  // Watching goes on.
  EXPECT_TRUE(recorder.AwaitWatched(tree));
}

// After the system's 1022 the tree is walked again: every file of the burst is listed Added
// exactly once, live or found by rescanning, and watching goes on.
TEST(EngineWin32, AfterA1022EveryFileOfTheBurstIsListedOnce) {
  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
  watch.SetBufferSize(1);
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.AwaitWatched(tree));
  constexpr int kFiles = 20000;
  ASSERT_TRUE(Burst(tree, kFiles));
  ASSERT_TRUE(recorder.WaitUntil([&](auto&) { return tree.Exists("burst-done"); }, 60000));
  ASSERT_TRUE(recorder.WaitForError(20000)) << recorder.Changes().size() << " changes";
  auto counts = [&] {
    std::map<std::u16string, int> added;
    for (const auto& d : recorder.Changes()) {
      if (d.action == waAdded) ++added[d.name];
    }
    return added;
  };
  ASSERT_TRUE(recorder.WaitUntil([&](auto&) { return counts().size() >= kFiles + 1; }, 120000))
      << counts().size() << " files listed";
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto added = counts();
  int inferred = 0;
  for (const auto& d : recorder.Changes())
    inferred += d.inferred ? 1 : 0;
  EXPECT_GT(inferred, 0);
  for (int i = 1; i <= kFiles; ++i) {
    const std::wstring number = std::to_wstring(i);
    const std::u16string name = u"burst-" + std::u16string(number.begin(), number.end());
    auto it = added.find(name);
    ASSERT_NE(it, added.end()) << i;
    EXPECT_EQ(it->second, 1) << i;
  }
}

// The walk reads each folder with its file ids, so a file renamed while changes were lost is
// found as renamed, here as on Linux.
TEST(TreeWalkWin32, FileIdsLetAComparisonFindARename) {
  TempTree tree;
  tree.Write("a", "1");
  auto walk = [&] {
    TTreeReader reader(tree.RootText());
    TTreeSnapshot snap;
    EXPECT_TRUE(WalkTree(reader, true, snap, nullptr));
    return snap;
  };
  const TTreeSnapshot before = walk();
  const std::uint32_t a = before.FindPath("a");
  ASSERT_NE(a, TTreeSnapshot::kNone);
  EXPECT_NE(before.Facts(a).FileId, 0u);
  tree.Rename("a", "b");
  std::vector<std::pair<std::int32_t, std::string>> found;
  DiffSnapshots(before, walk(), 0x17F, [&](std::int32_t action, const std::string& path, bool) {
    found.emplace_back(action, path);
  });
  const std::vector<std::pair<std::int32_t, std::string>> renamed = {
      {kFileActionRenamedOldName, "a"}, {kFileActionRenamedNewName, "b"}};
  EXPECT_EQ(found, renamed);
}

}  // namespace
}  // namespace fw
