// Reading a folder tree for its snapshot: each entry's name, kind, size, last-write time and
// identity, by names relative to one root folder ("/" between names, UTF-8 bytes; on Windows
// the names are turned from and to UTF-16 here).
//
// Linux: open/statx by the path below the root; identity is the device and the inode
// number joined with the birth time (inode numbers are reused at once).
// Windows: a folder is read in 64 KB blocks from one handle (GetFileInformationByHandleEx,
// FileIdBothDirectoryInfo), which gives each entry's file id, the volume's serial number being
// the device, and its creation time; where the file system does not give that, FindFirstFileExW
// with FIND_FIRST_EX_LARGE_FETCH (no identity). GetFileAttributesExW for one entry (no identity:
// opening each file for its id would cost more than the look, and a handle held by a watcher
// makes a program's delete-and-make-again fail).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fw {

// What is known of one entry. FileId 0: the system gave no identity.
struct TEntryFacts {
  bool Folder = false;  // a folder that is descended into (not a link to one)
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // last-write time, ns since 1970
  std::uint64_t Device = 0;
  std::uint64_t FileId = 0;  // with Device: the same file under any name
  // Windows: the creation time as the system gives it (100 ns units since 1601; 0: none). Ids
  // are given out again at once on FAT and under Wine, so a file under another name is only
  // the one that had its id when it has the same creation time too. Kept apart from FileId:
  // Wine gives the last-write time here, which must not make a file written to another file.
  std::uint64_t Created = 0;
  friend bool operator==(const TEntryFacts&, const TEntryFacts&) = default;
};

class TTreeReader {
 public:
  // Opens the root folder (a link to it is followed). Throws EOSError when it cannot.
  explicit TTreeReader(const std::u16string& root);
  ~TTreeReader();
  TTreeReader(const TTreeReader&) = delete;
  TTreeReader& operator=(const TTreeReader&) = delete;

  // Calls each(name, facts) for every entry of the folder at `relative` ("" for the root) but
  // "." and "..". False when the folder cannot be listed.
  bool List(std::string_view relative,
            const std::function<void(std::string_view name, const TEntryFacts& facts)>& each);
  // The entry at `relative` itself, without following a link. False when it is not there.
  bool Stat(std::string_view relative, TEntryFacts& facts);

  // Between Hold and Release the root is kept open, so that a run of calls does not look its
  // path up each time. Hold it only for such a run: on Linux a root held open is reported
  // deleted only once it is let go.
  void Hold();
  void Release();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace fw
