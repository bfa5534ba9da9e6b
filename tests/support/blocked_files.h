// Files and folders that refuse what the program wants of them, for tests of its failures, also
// when the tests run as root (who may read and write everything a mode forbids).
#pragma once

#include <cstdint>
#include <filesystem>

namespace fw::test {

// A file at `path` that exists but cannot be opened for reading while this lives. Linux: a
// socket node (open fails with ENXIO, for root too); Windows: a file held open without sharing.
class UnreadableFile {
 public:
  explicit UnreadableFile(const std::filesystem::path& path);
  ~UnreadableFile();
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;
  bool Ready() const { return ready_; }

 private:
  std::intptr_t handle_ = -1;
  bool ready_ = false;
};

// While this lives, `file` in its folder (which must exist) cannot be replaced. Linux: the
// folder made immutable (root) or read-only, so no new file can be made in it either; Windows:
// the file held open without sharing. Ready() is false where neither can be done (a root on a file
// system without the immutable flag).
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::filesystem::path& file);
  ~UnwritableFolder();
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool Ready() const { return ready_; }

 private:
  std::filesystem::path path_;
  [[maybe_unused]] std::intptr_t handle_ = -1;  // Windows: the file held open
  int how_ = 0;
  bool ready_ = false;
};

}  // namespace fw::test
