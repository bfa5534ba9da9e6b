#include <windows.h>

#include "support/blocked_files.h"

namespace fw::test {
namespace {

std::intptr_t OpenUnshared(const std::filesystem::path& path) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

UnreadableFile::UnreadableFile(const std::filesystem::path& path) {
  handle_ = OpenUnshared(path);
  ready_ = handle_ != -1;
}

UnreadableFile::~UnreadableFile() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// A folder cannot be closed to new files for the user who owns it; a file open without
// sharing cannot be replaced, which is what a write through a rename needs.
UnwritableFolder::UnwritableFolder(const std::filesystem::path& file) : path_(file) {
  handle_ = OpenUnshared(file);
  ready_ = handle_ != -1;
}

UnwritableFolder::~UnwritableFolder() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace fw::test
