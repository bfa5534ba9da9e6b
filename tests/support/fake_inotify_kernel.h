// A scripted kernel for TInotifyWatcher: a folder tree in memory and a script of what happens,
// replayed as the watcher reads. The events are written out in the script, in the order that is
// to be tried, so that orders real programs cause only by chance (a folder renamed before its
// watch exists, the halves of a move split across reads, an exchange's crossed cookies) can be
// tried every time.
//
// Script: steps separated by ";".
//   mkdir P | touch P | rm P | mv A B | swap A B
//       change the tree silently, as another program does (its events are steps of their own).
//       A folder is known by its label: its path when it was made ("." for the root).
//   bind FOLDER PATH
//       FOLDER appears at PATH as well (a bind mount).
//   ev LABEL KIND[,dir] [NAME] [#COOKIE]
//       one event on the watch of the folder LABEL; KIND is CREATE, DELETE, MOVED_FROM,
//       MOVED_TO, MODIFY, ATTRIB, MOVE_SELF, DELETE_SELF, UNMOUNT or IGNORED. An event on a
//       folder that is not watched when it is read is dropped, as the kernel never makes it.
//   overflow      the kernel's queue overflowed (IN_Q_OVERFLOW)
//   |             the events so far fill one read; the next read returns what follows
//   ~             a read here finds nothing queued: the watcher's round ends
//   expire        nothing more comes in time: Replay calls the watcher's Expire here
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watch/inotify_kernel.h"

namespace fw {
class TInotifyWatcher;
}

namespace fw::test {

class TFakeInotifyKernel final : public TInotifyKernel {
 public:
  static constexpr const char* kRoot = "/fake";

  // `tree`: the folders and files that exist before the watcher starts, as mkdir/touch steps.
  explicit TFakeInotifyKernel(std::string_view tree = {}, std::string_view script = {});

  // Runs the script against the watcher: reads until the script is done, expiring where it
  // says so.
  void Replay(TInotifyWatcher& watcher);

  bool IsWatched(std::string_view path) const;  // the folder now at `path`
  std::size_t Watches() const { return watches_; }
  void LimitWatches(std::size_t max) { max_watches_ = max; }
  // Opening a folder of this name fails with this errno.
  void FailOpen(std::string name, int code) { fail_open_[std::move(name)] = code; }

  int EventFd() const override { return -1; }
  long ReadEvents(void* buffer, std::size_t size) override;
  int AddWatch(int folder, std::uint32_t mask) override;
  void RemoveWatch(int wd) override;
  int OpenFolder(int at, std::string_view path, bool followLast) override;
  void CloseFolder(int folder) override;
  bool Identify(int folder, TFileIdentity& identity) override;
  bool IdentifyParent(int folder, TFileIdentity& identity) override;
  bool ListFolder(int folder, const std::function<void(const TFolderEntry&)>& each) override;
  bool StatAt(int folder, std::string_view name, TEntryStat& stat) override;
  long MaxUserWatches() override { return static_cast<long>(max_watches_); }

 private:
  struct Inode {
    std::uint64_t id = 0;
    bool folder = false;
    std::string label;
    Inode* parent = nullptr;
    std::map<std::string, Inode*> children;
    int wd = -1;
  };

  Inode* Make(std::string_view path, bool folder);
  Inode* Find(std::string_view path) const;  // relative to the root
  Inode* FindLabel(std::string_view label) const;
  void Step(std::string_view step);
  void Queue(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name);

  std::vector<std::unique_ptr<Inode>> inodes_;
  Inode* root_ = nullptr;
  std::map<int, Inode*> open_;
  int next_fd_ = 100;
  int next_wd_ = 1;
  std::size_t watches_ = 0;
  std::size_t max_watches_ = 8192;

  std::map<std::string, int> fail_open_;

  std::vector<std::string> script_;
  std::size_t next_step_ = 0;
  std::vector<unsigned char> queued_;  // events made but not read yet
};

}  // namespace fw::test
