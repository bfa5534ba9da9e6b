// What only Linux has: inotify's own limits and races, and names that are bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text.h"
#include "support/change_recorder.h"
#include "support/temp_tree.h"
#include "watch/directory_watch.h"
#include "watch/inotify_watcher.h"
#include "watch/tree_recovery.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

using test::ChangeRecorder;
using test::Delivered;
using test::Describe;
using test::TempTree;

class Inotify : public testing::Test {
 protected:
  void StartWatching(int bufferSize = 32) {
    watch.SetBufferSize(bufferSize);
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.AwaitWatched(tree));
  }
  // Once the snapshot is walked too, with nothing listed yet.
  void StartWatchingWithSnapshot() {
    watch.SetDirectory(tree.RootText());
    watch.Start();
    ASSERT_TRUE(recorder.WaitForReady());
    recorder.Clear();
  }
  int Count(TWatchAction action, const std::u16string& name) {
    int n = 0;
    for (const auto& d : recorder.Changes())
      n += d.Is(action, name);
    return n;
  }

  TempTree tree;
  TDirectoryWatch watch;
  ChangeRecorder recorder{watch};
};

TEST_F(Inotify, FilesCreatedInBrandNewFoldersAreReportedOnceEach) {
  StartWatching();
  for (int i = 0; i < 50; ++i) {
    const std::string dir = "n" + std::to_string(i) + "/a/b";
    tree.MakeDir(dir);
    tree.Write(dir + "/f.txt", "x");
  }
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (int i = 0; i < 50; ++i) {
    const std::string n = "n" + std::to_string(i);
    EXPECT_EQ(Count(waAdded, Utf8ToUtf16(n)), 1) << n;
    EXPECT_EQ(Count(waAdded, Utf8ToUtf16(n + "/a/b")), 1) << n;
    EXPECT_EQ(Count(waAdded, Utf8ToUtf16(n + "/a/b/f.txt")), 1)
        << n << ": " << Describe(recorder.All());
  }
}

TEST_F(Inotify, ExistingTreeIsWatchedToTheBottom) {
  for (int i = 0; i < 20; ++i)
    tree.MakeDir("d" + std::to_string(i) + "/x/y");
  StartWatching();
  ASSERT_TRUE(recorder.AwaitWatched(tree, "d19/x/y"));
  for (int i = 0; i < 20; ++i)
    tree.Write("d" + std::to_string(i) + "/x/y/z.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Count(waAdded, Utf8ToUtf16("d" + std::to_string(i) + "/x/y/z.txt")), 1)
        << Describe(recorder.All());
  }
}

TEST_F(Inotify, MovesBetweenFoldersInAndOut) {
  TempTree outside;
  StartWatching();
  tree.MakeDir("a");
  tree.MakeDir("b");
  tree.Write("a/f.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  recorder.Clear();
  tree.Rename("a/f.txt", "b/f.txt");                                     // between folders
  std::filesystem::rename(tree.Path("b/f.txt"), outside.Path("f.txt"));  // out
  outside.MakeDir("in/deep");
  outside.Write("in/deep/old.txt");
  std::filesystem::rename(outside.Path("in"), tree.Path("a/in"));  // a folder in
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto got = recorder.Changes();
  ASSERT_EQ(got.size(), 4u) << Describe(got);
  EXPECT_TRUE(got[0].Is(waRemoved, u"a/f.txt")) << Describe(got);
  EXPECT_TRUE(got[1].Is(waAdded, u"b/f.txt")) << Describe(got);
  EXPECT_TRUE(got[2].Is(waRemoved, u"b/f.txt")) << Describe(got);
  EXPECT_TRUE(got[3].Is(waAdded, u"a/in")) << Describe(got);
  // What a moved-in folder holds is watched from then on.
  recorder.Clear();
  tree.Write("a/in/deep/new.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  EXPECT_EQ(Count(waAdded, u"a/in/deep/new.txt"), 1) << Describe(recorder.All());
}

// A file moved in from outside the tree over one of its files (rsync --temp-dir, a save through
// another folder) replaces it: listed as Windows lists it, Removed and then Added. The second
// time the file replaced is the one moved in first, which the snapshot knows by following.
TEST_F(Inotify, AFileMovedInOverAnotherListsTheOneReplacedAsRemovedFirst) {
  TempTree outside;
  tree.Write("kept.txt", "old");
  StartWatchingWithSnapshot();
  for (int i = 0; i < 2; ++i) {
    outside.Write("new.txt", std::to_string(i));
    std::filesystem::rename(outside.Path("new.txt"), tree.Path("kept.txt"));
    ASSERT_TRUE(recorder.Sentinel(tree));
    const auto got = recorder.Changes();
    ASSERT_EQ(got.size(), 2u) << i << ": " << Describe(got);
    EXPECT_TRUE(got[0].Is(waRemoved, u"kept.txt")) << i << ": " << Describe(got);
    EXPECT_TRUE(got[1].Is(waAdded, u"kept.txt")) << i << ": " << Describe(got);
    recorder.Clear();
  }
}

// An access control list as setfacl writes it: the owner rw, the user 65534 `perm`, the group r,
// the mask r (so the mode stays 0640 whatever `perm` is), others nothing.
int SetAcl(const std::string& path, std::uint16_t perm) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  const Entry entries[] = {
      {0x01, 6, kNoId}, {0x02, perm, 65534}, {0x04, 4, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
  std::string value(4, '\0');
  value[0] = 2;  // the format's version, little-endian like the rest
  for (const Entry& e : entries)
    value.append(reinterpret_cast<const char*>(&e), sizeof e);
  return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0);
}

// IN_ATTRIB comes for every attribute set, also to what it already was and for extended
// attributes of programs: a row only when the mode, owner, times or security changed. The first
// change is listed whatever it is: the walk does not look at attributes.
TEST_F(Inotify, AttributeChangesAreListedOnlyWhenTheyChangeWhatTheFilterCovers) {
  tree.Write("f", "x");
  ASSERT_EQ(::chmod(tree.Path("f").c_str(), 0600), 0);
  StartWatchingWithSnapshot();
  const std::string path = tree.Path("f").string();
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  struct Step {
    const char* what;
    std::function<int()> change;
    bool listed;
  };
  const std::vector<Step> steps = {
      {"chmod, the first change", [&] { return ::chmod(path.c_str(), 0644); }, true},
      {"chmod to the same mode", [&] { return ::chmod(path.c_str(), 0644); }, false},
      {"chmod to another mode", [&] { return ::chmod(path.c_str(), 0600); }, true},
      {"an extended attribute of a user",
       [&] { return ::setxattr(path.c_str(), "user.x", "1", 1, 0); }, false},
      {"an access control list", [&] { return SetAcl(path, 4); }, true},
      {"the same access control list", [&] { return SetAcl(path, 4); }, false},
      {"a named user's permissions only", [&] { return SetAcl(path, 0); }, true},
      {"touch -d", [&] { return ::utimensat(AT_FDCWD, path.c_str(), times, 0); }, true},
  };
  std::string skipped;
  for (const Step& step : steps) {
    recorder.Clear();
    if (step.change() != 0) {
      ASSERT_EQ(errno, EOPNOTSUPP) << step.what << ": " << std::strerror(errno);
      skipped += std::string(skipped.empty() ? "" : ", ") + step.what;
      continue;
    }
    ASSERT_TRUE(recorder.Sentinel(tree));
    EXPECT_EQ(Count(waModified, u"f"), step.listed ? 1 : 0)
        << step.what << ": " << Describe(recorder.All());
  }
  if (!skipped.empty()) GTEST_SKIP() << "the file system takes no " << skipped;
}

TEST_F(Inotify, RenamedFolderReportsLaterChangesUnderItsNewName) {
  StartWatching();
  tree.MakeDir("old/inner");
  ASSERT_TRUE(recorder.Sentinel(tree, "old/inner"));
  recorder.Clear();
  tree.Rename("old", "new");
  tree.Write("new/inner/x.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  const auto got = recorder.Changes();
  ASSERT_GE(got.size(), 3u) << Describe(got);
  EXPECT_TRUE(got[0].Is(waRenamedOld, u"old"));
  EXPECT_TRUE(got[1].Is(waRenamedNew, u"new"));
  EXPECT_EQ(Count(waAdded, u"new/inner/x.txt"), 1) << Describe(got);
}

// Folders the owner leaves out are not watched: found at the start, made later or renamed to
// such a name, only the folder itself is reported; renamed to another name, it is watched
// again. The ready report counts them.
TEST_F(Inotify, FoldersLeftOutAreNotWatched) {
  tree.MakeDir("a/node_modules/p/q");
  tree.MakeDir("a/src");
  tree.MakeDir("node_modules/r");
  watch.SetLeaveOut([](std::string_view relative) { return relative.ends_with("node_modules"); });
  watch.SetDirectory(tree.RootText());
  watch.Start();
  ASSERT_TRUE(recorder.WaitForReady());
  const auto progress = recorder.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().FoldersWatched, 3);  // the root, a and a/src
  EXPECT_EQ(progress.back().FoldersLeftOut, 2);
  recorder.Clear();
  tree.Write("a/node_modules/p/q/f");
  tree.Write("node_modules/r/g");
  tree.MakeDir("b/node_modules/z");
  tree.Write("b/node_modules/z/h");
  tree.Rename("a/src", "a/xnode_modules");
  tree.Write("a/xnode_modules/k");
  tree.Rename("node_modules", "plain");
  ASSERT_TRUE(recorder.Sentinel(tree));
  std::vector<std::string> got;
  for (const auto& d : recorder.Changes())
    got.push_back(test::EventText(d.action) + " " + Utf16ToUtf8(d.name));
  EXPECT_EQ(got, (std::vector<std::string>{"Added b", "Added b/node_modules", "RenamedOld a/src",
                                           "RenamedNew a/xnode_modules", "RenamedOld node_modules",
                                           "RenamedNew plain"}));
  ASSERT_TRUE(recorder.AwaitWatched(tree, "plain/r"));
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

TEST_F(Inotify, FolderMovedOutIsNoLongerWatched) {
  TempTree outside;
  StartWatching();
  tree.MakeDir("leaving/deep");
  ASSERT_TRUE(recorder.Sentinel(tree, "leaving/deep"));
  std::filesystem::rename(tree.Path("leaving"), outside.Path("left"));
  outside.Write("left/deep/after.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  for (const auto& d : recorder.Changes())
    EXPECT_EQ(d.name.find(u"after"), std::u16string::npos);
  EXPECT_EQ(Count(waRemoved, u"leaving"), 1) << Describe(recorder.All());
}

TEST_F(Inotify, NamesThatAreNotUtf8KeepTheirBytes) {
  StartWatching();
  const std::string name = "caf\xE9-\xFF.txt";
  tree.Write(name);
  const std::u16string text = Utf8ToUtf16(name);
  ASSERT_TRUE(recorder.WaitFor(waAdded, text));
  EXPECT_EQ(text, u"caf\xDCE9-\xDCFF.txt");
  EXPECT_EQ(Utf16ToUtf8(text), name);
}

TEST_F(Inotify, BatchesLargerThanTheBufferArriveWholeInSeveralRounds) {
  StartWatching(1);  // 532 bytes: a few entries per round
  for (int i = 0; i < 3000; ++i)
    tree.Write("file-" + std::to_string(i));
  // A relative name of 301 characters: its entry is larger than the whole buffer.
  tree.MakeDir(std::string(100, 'D'));
  const std::string longName = std::string(100, 'D') + "/" + std::string(200, 'L');
  tree.Write(longName);
  ASSERT_TRUE(recorder.Sentinel(tree));
  std::set<std::u16string> added;
  for (const auto& d : recorder.Changes()) {
    if (d.action == waAdded) added.insert(d.name);
  }
  EXPECT_EQ(added.size(), 3002u);
  EXPECT_TRUE(added.count(Utf8ToUtf16(longName)));
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

// Nested folders of 250-byte names, made, written into and removed through descriptors: their
// paths grow longer than the kernel takes in one call (PATH_MAX).
class DeepChain {
 public:
  DeepChain(const std::filesystem::path& root, char letter, int depth)
      : root_(root), name_(250, letter), depth_(depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      ::mkdirat(fd, name_.c_str(), 0755);
      const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
  }
  ~DeepChain() {
    std::vector<int> fds{::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (int i = 0; i < depth_ && fds.back() >= 0; ++i)
      fds.push_back(::openat(fds.back(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& file : files_)
      ::unlinkat(fds.back(), file.c_str(), 0);
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (i > 0) ::unlinkat(fds[i - 1], name_.c_str(), AT_REMOVEDIR);
      if (fds[i] >= 0) ::close(fds[i]);
    }
  }
  // Creates a file in the deepest folder.
  void WriteAtTheBottom(const std::string& file) {
    int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth_ && fd >= 0; ++i) {
      const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    ASSERT_GE(fd, 0);
    const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(f, 0);
    if (f >= 0) ::close(f);
    ::close(fd);
    files_.push_back(file);
  }
  // The relative name of the folder `levels` deep, or of a name in the deepest one.
  std::u16string Rel(int levels, const std::string& file = {}) const {
    std::string rel;
    for (int i = 0; i < levels; ++i)
      rel += (i ? "/" : "") + name_;
    if (!file.empty()) rel += "/" + file;
    return Utf8ToUtf16(rel);
  }

 private:
  std::filesystem::path root_;
  std::string name_;
  int depth_;
  std::vector<std::string> files_;
};

// 20 levels of 250-byte names: about 5,060 bytes, beyond PATH_MAX. Folders that were there at
// the start and folders made while watched are watched to the bottom.
TEST_F(Inotify, FoldersBeyondPathMaxAreWatchedToTheBottom) {
  DeepChain before(tree.Root(), 'a', 20);
  StartWatching();
  DeepChain during(tree.Root(), 'b', 20);
  before.WriteAtTheBottom("bottom.txt");
  during.WriteAtTheBottom("bottom.txt");
  ASSERT_TRUE(recorder.Sentinel(tree));
  EXPECT_EQ(Count(waAdded, before.Rel(20, "bottom.txt")), 1);
  EXPECT_EQ(Count(waAdded, during.Rel(20, "bottom.txt")), 1);
  for (int level = 1; level <= 20; ++level)
    EXPECT_EQ(Count(waAdded, during.Rel(level)), 1) << "level " << level;
  EXPECT_EQ(recorder.Changes().size(), 22u);
  EXPECT_TRUE(recorder.Errors().empty()) << Describe(recorder.Errors());
}

TEST_F(Inotify, WatchedFolderDeletedGivesOneErrorThenSilence) {
  TempTree holder;
  holder.MakeDir("watched");
  watch.SetDirectory(holder.Path("watched").u16string());
  watch.Start();
  holder.Remove("watched");
  ASSERT_TRUE(recorder.WaitForError());
  recorder.Settle(200);
  const auto errors = recorder.Errors();
  ASSERT_EQ(errors.size(), 1u) << Describe(recorder.All());
  EXPECT_EQ(errors[0].code, ENOENT);
  EXPECT_NE(errors[0].name.find(u"watching has ended"), std::u16string::npos);
  watch.Stop();
}

// inotify says what each name is: every change reaches the owner as a folder's or a file's, a
// removed folder's too, and so do the changes of a new folder's listing.
TEST(InotifyKinds, EachChangeSaysWhetherItIsAFolderOrAFile) {
  TempTree tree;
  tree.MakeDir("gone");
  TDirectoryWatch watch;
  watch.SetSignalType(stThreaded);
  std::mutex mutex;
  std::vector<std::string> got;
  std::atomic<bool> ready{false};
  watch.OnWatchChange = [&](TObject*, const TWatchChange& c) {
    if (c.Action == waModified) return;  // a write's own report may come or not
    const std::lock_guard lock(mutex);
    got.push_back(Utf16ToUtf8(WatchActionName(c.Action).substr(2)) + " " + Utf16ToUtf8(c.FileName) +
                  ((c.Flags & cfFolder) ? "/" : "") +
                  ((c.Flags & cfFile)     ? ""
                   : (c.Flags & cfFolder) ? ""
                                          : "?"));
  };
  watch.OnProgress = [&](TObject*, const TWatchProgress& p) {
    if (p.Complete) ready = true;
  };
  watch.SetDirectory(tree.RootText());
  watch.Start();
  for (int i = 0; i < 1000 && !ready; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ready);
  auto until = [&](const std::string& last) {
    for (int i = 0; i < 1000; ++i) {
      {
        const std::lock_guard lock(mutex);
        if (!got.empty() && got.back() == last) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  tree.MakeDir("d");
  until("Added d/");  // watched from then on: what follows is the kernel's, not a listing's
  tree.Write("d/f");
  tree.Rename("d/f", "d/g");
  tree.Remove("gone");
  tree.Write("end");
  until("Added end");
  watch.Stop();
  EXPECT_EQ(got, (std::vector<std::string>{"Added d/", "Added d/f", "RenamedOld d/f",
                                           "RenamedNew d/g", "Removed gone/", "Added end"}));
}

// TInotifyWatcher on its own, with a sink that keeps what it gets.
struct Collect : TInotifyWatcher::Sink {
  std::vector<std::u16string> names;
  std::vector<std::pair<std::int32_t, std::u16string>> errors;
  void Deliver(const TChangeBatch& changes) override {
    for (std::size_t i = 0; i < changes.Size(); ++i)
      names.emplace_back(changes[i].Name);
  }
  void ReportError(const std::u16string& text, std::int32_t code) override {
    errors.emplace_back(code, text);
  }
  bool AbortRequested() override { return false; }
};

TEST(InotifyWatcher, KernelQueueOverflowIsOneError1022AndWatchingGoesOn) {
  TempTree tree;
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{17024}, sink);
  w.WatchTree();
  long queued = 16384;
  if (std::ifstream f("/proc/sys/fs/inotify/max_queued_events"); f) f >> queued;
  for (long i = 0; i < queued + 100; ++i)
    tree.Write("o" + std::to_string(i));  // nobody reads
  ASSERT_TRUE(w.ReadEvents());
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, 1022);
  sink.names.clear();
  tree.Write("after.txt");
  ASSERT_TRUE(w.ReadEvents());
  EXPECT_EQ(sink.names, std::vector<std::u16string>{u"after.txt"});
}

// The real kernel, with calls that tests replace to reach limits that cannot be reached here
// safely.
class ForwardingKernel : public TInotifyKernel {
 public:
  int EventFd() const override { return real_->EventFd(); }
  long ReadEvents(void* buffer, std::size_t size) override {
    return real_->ReadEvents(buffer, size);
  }
  int AddWatch(int folder, std::uint32_t mask) override { return real_->AddWatch(folder, mask); }
  void RemoveWatch(int wd) override { real_->RemoveWatch(wd); }
  int OpenFolder(int at, std::string_view path, bool followLast) override {
    return real_->OpenFolder(at, path, followLast);
  }
  void CloseFolder(int folder) override { real_->CloseFolder(folder); }
  bool Identify(int folder, TFileIdentity& identity) override {
    return real_->Identify(folder, identity);
  }
  bool IdentifyParent(int folder, TFileIdentity& identity) override {
    return real_->IdentifyParent(folder, identity);
  }
  bool ListFolder(int folder, const std::function<void(const TFolderEntry&)>& each) override {
    return real_->ListFolder(folder, each);
  }
  bool StatAt(int folder, std::string_view name, TEntryStat& stat) override {
    return real_->StatAt(folder, name, stat);
  }
  long MaxUserWatches() override { return real_->MaxUserWatches(); }
  long WatchesHeld() override { return real_->WatchesHeld(); }

 private:
  std::unique_ptr<TInotifyKernel> real_ = NewInotifyKernel();
};

// Runs out of watches after `allowed` of them.
class LimitedKernel final : public ForwardingKernel {
 public:
  explicit LimitedKernel(int allowed) : allowed_(allowed) {}
  int AddWatch(int folder, std::uint32_t mask) override {
    if (allowed_ <= 0) {
      errno = ENOSPC;
      return -1;
    }
    const int wd = ForwardingKernel::AddWatch(folder, mask);
    if (wd >= 0) {
      --allowed_;
      ++given_;
    }
    return wd;
  }
  // Watches given so far.
  long Given() const { return given_; }

 private:
  int allowed_;
  long given_ = 0;
};

TEST(InotifyWatcher, WatchLimitIsOneClearErrorNamingHowManyFoldersAreNotWatched) {
  TempTree tree;
  for (int i = 0; i < 10; ++i)
    tree.MakeDir("d" + std::to_string(i));
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink,
                    std::make_unique<LimitedKernel>(4));  // the root and three folders
  w.KeepFirstWalk();
  w.WatchTree();
  // Folders left unlisted: the snapshot walks the tree itself.
  EXPECT_EQ(w.TakeFirstWalk(), nullptr);
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, ENOSPC);
  const std::u16string text = sink.errors[0].second;
  EXPECT_EQ(text.rfind(u"inotify watch limit reached (fs.inotify.max_user_watches = ", 0), 0u)
      << Utf16ToUtf8(text);
  EXPECT_NE(text.find(u"); 7 folders are not watched"), std::u16string::npos) << Utf16ToUtf8(text);
  EXPECT_EQ(w.WatchCount(), 4u);
}

// auto's hand-over during the first scan: past the number of folders, or at the watch limit,
// the scan stops, says nothing of the tree (no error, no complete) and hands the other source
// over; where none can be had, the scan goes on as before and the limit is said as always.
TEST(InotifyWatcher, FirstScanHandsALargeTreeOverOrGoesOnWhenNoOtherSourceCanBeHad) {
  struct Case {
    const char* what;
    int allowed;        // watches the kernel gives
    std::size_t above;  // folders that hand the tree over
    bool other;         // another source can be had
    int atLimit;        // what the maker was told (-1: not asked)
  };
  const Case cases[] = {
      {"too many folders", 1000, 5, true, 0},
      {"the watch limit", 4, 1000, true, 1},
      {"no other source: the limit as before", 4, 1000, false, 1},
      {"a small tree", 1000, 1000, true, -1},
  };
  struct Progress : Collect {
    int completes = 0;
    void ReportProgress(std::int64_t, bool complete, std::int64_t) override {
      completes += complete ? 1 : 0;
    }
  };
  struct Other final : TChangeSource {
    std::intptr_t WaitHandle() const override { return -1; }
    bool Arm() override { return true; }
    bool Read() override { return true; }
    int OverlapReads() const override { return 1; }
    bool ReadsAtOnce() const override { return true; }
  };
  TempTree tree;
  for (int i = 0; i < 10; ++i)
    tree.MakeDir("d" + std::to_string(i) + "/e");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Progress sink;
    TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink,
                      std::make_unique<LimitedKernel>(c.allowed));
    int told = -1;
    w.HandOverAbove(c.above, [&](bool atLimit) -> std::unique_ptr<TChangeSource> {
      told = atLimit ? 1 : 0;
      if (!c.other) return nullptr;
      return std::make_unique<Other>();
    });
    w.KeepFirstWalk();
    w.Arm();
    EXPECT_EQ(told, c.atLimit);
    const bool handed = w.HandOver() != nullptr;
    EXPECT_EQ(handed, c.atLimit >= 0 && c.other);
    if (handed) {
      EXPECT_TRUE(sink.errors.empty());
      EXPECT_EQ(sink.completes, 0);
      EXPECT_EQ(w.TakeFirstWalk(), nullptr);
      // Stopped soon after the number was passed.
      EXPECT_LE(w.WatchCount(), std::min(c.above + 1, static_cast<std::size_t>(c.allowed)));
    } else {
      EXPECT_EQ(sink.completes, 1);
      ASSERT_EQ(sink.errors.size(), c.allowed < 21 ? 1u : 0u);
      for (const auto& [code, text] : sink.errors)
        EXPECT_EQ(code, ENOSPC) << Utf16ToUtf8(text);
    }
  }
}

// The first scan lists every folder to watch it and records what it lists for the snapshot:
// kinds and identities at once, and once the facts are filled in after ready, what a walk of
// the tree finds: the same entries, kinds, sizes, times and identities.
TEST(InotifyWatcher, TheFirstScanRecordsTheTreeAsAWalkFindsIt) {
  TempTree tree;
  tree.MakeDir("a/b/c");
  tree.MakeDir("empty");
  tree.Write("top.txt", "1");
  tree.Write("a/one", "12");
  tree.Write("a/b/two", "123");
  tree.Write("a/b/c/\xff-not-utf8", "x");
  std::filesystem::create_directory_symlink(tree.Root() / "a", tree.Root() / "link-to-a");
  std::filesystem::create_symlink("nowhere", tree.Root() / "a/dangling");
  ASSERT_EQ(::mkfifo((tree.Root() / "a/fifo").c_str(), 0600), 0);
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink);
  w.KeepFirstWalk();
  w.WatchTree();
  std::unique_ptr<TTreeSnapshot> scanned = w.TakeFirstWalk();
  ASSERT_NE(scanned, nullptr);
  TTreeReader reader(Utf8ToUtf16(tree.Root().string()));
  TTreeSnapshot walked;
  ASSERT_TRUE(WalkTree(reader, true, walked, {}));
  EXPECT_EQ(scanned->Count(), walked.Count());
  // Before the facts: the same entries and identities, nothing found changed.
  std::vector<std::string> differences;
  DiffSnapshots(walked, *scanned, 0x17F, [&](std::int32_t action, const std::string& path, bool) {
    differences.push_back(std::to_string(action) + " " + path);
  });
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  EXPECT_TRUE(scanned->Facts(scanned->FindPath("a/b/two")).Pending());
  EXPECT_FALSE(scanned->IsFolder(scanned->FindPath("link-to-a")));

  TTreeRecovery recovery(Utf8ToUtf16(tree.Root().string()), true, 0x17F);
  ASSERT_TRUE(
      recovery.Build([](std::int32_t, bool, std::u16string_view) {}, {}, std::move(scanned)));
  EXPECT_TRUE(recovery.FactsPending());
  while (recovery.FactsPending())
    recovery.FillFacts(1);
  const std::unique_ptr<TTreeSnapshot> filled = recovery.TakeSnapshot();
  ASSERT_NE(filled, nullptr);
  const TTreeSnapshot::TChildren children = walked.Children();
  std::vector<std::uint32_t> stack{TTreeSnapshot::kRoot};
  std::size_t compared = 0;
  while (!stack.empty()) {
    const std::uint32_t folder = stack.back();
    stack.pop_back();
    for (const std::uint32_t* e = children.begin(folder); e != children.end(folder); ++e) {
      const std::string path = walked.PathOf(*e);
      const std::uint32_t there = filled->FindPath(path);
      ASSERT_NE(there, TTreeSnapshot::kNone) << path;
      EXPECT_TRUE(filled->Facts(there) == walked.Facts(*e)) << path;
      ++compared;
      if (walked.IsFolder(*e)) stack.push_back(*e);
    }
  }
  EXPECT_EQ(compared, walked.Count());
  EXPECT_NE(filled->FindPath("a/b/c/\xff-not-utf8"), TTreeSnapshot::kNone);
}

// Changes lost before the facts of the first scan are in: renames are found by identity all the
// same (the scan knows each entry's inode), new and deleted entries by name.
TEST(InotifyWatcher, ALossBeforeTheFactsAreInFindsRenamesByIdentity) {
  TempTree tree;
  tree.Write("a", "1");
  tree.Write("b");
  tree.MakeDir("d");
  tree.Write("d/x");
  // Files born in the tick the scan starts in count as born after it: the clock moves on first.
  struct statx born {};
  ASSERT_EQ(::statx(AT_FDCWD, tree.Path("d/x").c_str(), 0, STATX_BTIME, &born), 0);
  for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                       now.tv_sec == born.stx_btime.tv_sec &&
                       now.tv_nsec <= static_cast<long>(born.stx_btime.tv_nsec);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink);
  w.KeepFirstWalk();
  w.WatchTree();
  std::vector<std::string> found;
  auto collect = [&found](std::int32_t action, bool, std::u16string_view name) {
    found.push_back(std::to_string(action) + " " + Utf16ToUtf8(name));
  };
  TTreeRecovery recovery(Utf8ToUtf16(tree.Root().string()), true, 0x17F);
  ASSERT_TRUE(recovery.Build(collect, {}, w.TakeFirstWalk()));
  ASSERT_TRUE(recovery.FactsPending());
  tree.Rename("a", "a2");
  tree.Remove("b");
  tree.Write("c");
  tree.Rename("d", "e");
  recovery.NoteLost();
  recovery.Rescan(collect, {});
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"1 c", "2 b", "4 a", "4 d", "5 a2", "5 e"}));
  EXPECT_FALSE(recovery.FactsPending());  // the comparison's walk looked at every entry
}

// The user's inotify limit as the test sets it, for as long as it lives.
class LimitForTest {
 public:
  explicit LimitForTest(TWatchLimit limit) {
    SetWatchLimitSourceForTesting([limit] { return limit; });
  }
  explicit LimitForTest(std::function<TWatchLimit()> source) {
    SetWatchLimitSourceForTesting(std::move(source));
  }
  ~LimitForTest() { SetWatchLimitSourceForTesting({}); }
  LimitForTest(const LimitForTest&) = delete;
  LimitForTest& operator=(const LimitForTest&) = delete;
};

std::u16string FixText(const char16_t* value) {
  return std::u16string(u". To raise the limit now: sudo sysctl fs.inotify.max_user_watches=") +
         value + u"; to keep it, the line fs.inotify.max_user_watches=" + value +
         u" in a file in /etc/sysctl.d/ (such as /etc/sysctl.d/90-foldwatch.conf)";
}

// A real tree of 31 folders against a limit the test sets, the kernel refusing watches beyond
// it: said once, after the scan, with how many folders the tree has (those below a refused one
// included) and the fix; what fits is watched. Nothing is counted before watching.
TEST(InotifyWatcher, ATreeLargerThanTheWatchesLeftIsSaidOnceWithTheFix) {
  TempTree tree;
  for (int i = 0; i < 10; ++i) {
    for (const char* sub : {"", "/x", "/y"})
      tree.MakeDir("d" + std::to_string(i) + sub);
  }
  const struct {
    const char* what;
    long max;
    long others;          // watches of other programs; -1: not known
    std::u16string said;  // empty: nothing
  } cases[] = {
      {"others hold some", 20, 4,
       u"inotify watch limit reached (fs.inotify.max_user_watches = 20); 15 folders are not "
       u"watched: the tree has 31 folders and 16 watches are left for it (4 are held by other "
       u"programs of the user)" +
           FixText(u"1024")},
      {"the others' watches unknown", 20, -1,
       u"inotify watch limit reached (fs.inotify.max_user_watches = 20); 11 folders are not "
       u"watched: the tree has 31 folders and 20 watches are left for it (the watches of other "
       u"programs are not known)" +
           FixText(u"1024")},
      {"a large tree needs a large value", 20, 2999,
       u"inotify watch limit reached (fs.inotify.max_user_watches = 20); 30 folders are not "
       u"watched: the tree has 31 folders and 0 watches are left for it (2,999 are held by other "
       u"programs of the user)" +
           FixText(u"4096")},
      {"it fits", 31, 0, u""},
      {"the limit unknown", -1, -1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The kernel gives what the limit leaves, and the root's watch in any case.
    const long allowed = c.max < 0 ? 1000 : std::max(c.max - std::max(c.others, 0L), 1L);
    auto kernel = std::make_unique<LimitedKernel>(static_cast<int>(allowed));
    const LimitedKernel* given = kernel.get();
    int asked = 0;  // the other programs' watches cost a look at every process
    LimitForTest limit([&c, given, &asked] {
      ++asked;
      return TWatchLimit{c.max, c.others < 0 ? -1 : c.others + given->Given()};
    });
    Collect sink;
    TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink,
                      std::move(kernel));
    w.WatchTree();
    if (c.said.empty()) {
      EXPECT_TRUE(sink.errors.empty());
      EXPECT_EQ(asked, 0);
    } else {
      ASSERT_EQ(sink.errors.size(), 1u);
      EXPECT_EQ(sink.errors[0].first, ENOSPC);
      EXPECT_EQ(Utf16ToUtf8(sink.errors[0].second), Utf16ToUtf8(c.said));
    }
    EXPECT_EQ(w.WatchCount(), static_cast<std::size_t>(std::min(allowed, 31L)));
  }
}

// Met while watching (the limit was not known to be short): the same text, with the folders
// that got no watch.
TEST(InotifyWatcher, TheLimitMetWhileWatchingIsSaidWithTheSameText) {
  TempTree tree;
  for (int i = 0; i < 10; ++i)
    tree.MakeDir("d" + std::to_string(i));
  LimitForTest limit({12, -1});
  Collect sink;
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink,
                    std::make_unique<LimitedKernel>(4));
  w.WatchTree();
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, ENOSPC);
  EXPECT_EQ(Utf16ToUtf8(sink.errors[0].second),
            Utf16ToUtf8(u"inotify watch limit reached (fs.inotify.max_user_watches = 12); 7 "
                        u"folders are not watched: the tree has 11 folders and 4 watches are "
                        u"left for it (the watches of other programs are not known)" +
                        FixText(u"1024")));
  EXPECT_EQ(w.WatchCount(), 4u);
}

// Refuses to open folders named "secret", as the kernel does for a folder we may not read.
class RefusingKernel final : public ForwardingKernel {
 public:
  int OpenFolder(int at, std::string_view path, bool followLast) override {
    if (path.find("secret") != std::string_view::npos) {
      errno = EACCES;
      return -1;
    }
    return ForwardingKernel::OpenFolder(at, path, followLast);
  }
};

TEST(InotifyWatcher, UnreadableFolderIsOneErrorAndTheRestIsWatched) {
  TempTree tree;
  tree.MakeDir("secret");
  tree.MakeDir("open");
  Collect sink;
  const bool root = ::geteuid() == 0;  // root reads everything: make the refusal happen
  if (!root) std::filesystem::permissions(tree.Path("secret"), std::filesystem::perms::none);
  TInotifyWatcher w(tree.Root().string(), true, 0x17F, std::size_t{1024}, sink,
                    root ? std::make_unique<RefusingKernel>() : nullptr);
  w.WatchTree();
  ASSERT_EQ(sink.errors.size(), 1u);
  EXPECT_EQ(sink.errors[0].first, EACCES);
  EXPECT_NE(sink.errors[0].second.find(u"1 folder cannot be read"), std::u16string::npos);
  EXPECT_NE(sink.errors[0].second.find(u"secret"), std::u16string::npos);
  tree.Write("open/seen.txt");
  ASSERT_TRUE(w.ReadEvents());
  EXPECT_EQ(sink.names, std::vector<std::u16string>{u"open/seen.txt"});
}

}  // namespace
}  // namespace fw
