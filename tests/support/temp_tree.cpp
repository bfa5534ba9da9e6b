/*
 * Creates a uniquely named folder under the system's temporary folder for one test, and offers
 * helpers that create, change, read and remove files there. The file helpers all turn a
 * slash-separated relative name into a full path through Path, so tests use one form on both
 * systems. The destructor first gives the owner full rights on every folder, then removes the tree
 * without throwing. ReadWhenItHolds polls Read for a file that another thread or process may still
 * be writing.
 */
#include "support/temp_tree.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/text.h"
#include "support/child_process.h"

namespace fw::test {
namespace fs = std::filesystem;

TempTree::TempTree() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = fs::temp_directory_path();
  // Up to 100 names are tried. The random number and the shared counter make a clash unlikely, and
  // create_directory returns false for a folder that already exists, so an existing folder is
  // never reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "fwtest-" + std::to_string(rd()) + "-" + std::to_string(++counter);
    std::error_code ec;
    if (fs::create_directory(base / name, ec)) {
      // canonical gives the absolute path with links resolved, so Root and RootText always name
      // the folder in one form.
      root_ = fs::canonical(base / name);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempTree::~TempTree() {
  std::error_code ec;
  // Folders a test made unreadable must be readable again before they can be removed.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Any error left in ec, including one from is_directory or permissions, ends the walk; removal
    // below is still tried.
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator does not visit the root itself, so the root's rights are restored separately.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

std::u16string TempTree::RootText(bool trailingDelimiter) const {
  std::u16string text = root_.u16string();
  // Example: root /tmp/fwtest-1-1 with the delimiter gives u"/tmp/fwtest-1-1/" on Linux.
  if (trailingDelimiter) text.push_back(static_cast<char16_t>(fs::path::preferred_separator));
  return text;
}

fs::path TempTree::Path(std::string_view rel) const {
  // An empty rel names the root itself; otherwise make_preferred turns "a/b" into a\b on Windows.
  return rel.empty() ? root_ : root_ / PathFromUtf8(rel).make_preferred();
}

void TempTree::Write(std::string_view rel, std::string_view content) const {
  std::ofstream out(Path(rel), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The check covers both opening and writing, and the parent folder must already exist.
  if (!out) throw std::runtime_error("cannot write " + std::string(rel));
}

void TempTree::Append(std::string_view rel, std::string_view content) const {
  std::ofstream out(Path(rel), std::ios::binary | std::ios::app);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot append to " + std::string(rel));
}

void TempTree::MakeDir(std::string_view rel) const {
  // No error_code is passed here or in Rename, Remove and Exists, so these throw filesystem_error
  // when they fail.
  fs::create_directories(Path(rel));
}

void TempTree::Rename(std::string_view from, std::string_view to) const {
  fs::rename(Path(from), Path(to));
}

void TempTree::Remove(std::string_view rel) const {
  fs::remove_all(Path(rel));
}

std::string TempTree::Read(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  // A missing file leaves the stream failed, so the iterator pair reads nothing and the result is
  // empty.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempTree::ReadWhenItHolds(std::string_view rel, const std::string& expected,
                                      int timeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text = Read(rel);
  // One read always happens, even with timeoutMs 0, and after that the file is reread every 10 ms;
  // the default of 10000 ms allows about 1000 rereads.
  while (text != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = Read(rel);
  }
  return text;
}

bool TempTree::Exists(std::string_view rel) const {
  return fs::exists(Path(rel));
}

// Example: "sub/report.txt" becomes sub\report.txt on Windows and stays as given on Linux; only
// '/' is replaced.
std::u16string Rel(std::string_view slashPath) {
  std::u16string out = Utf8ToUtf16(slashPath);
  for (auto& c : out) {
    if (c == u'/') c = static_cast<char16_t>(fs::path::preferred_separator);
  }
  return out;
}

}  // namespace fw::test
