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

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fw {

// What is known of one entry. FileId 0: the system gave no identity.
struct TEntryFacts {
  // ModifiedNs of an entry whose kind and identity are known from a folder listing, while its
  // size, times and birth are not looked at yet.
  static constexpr std::int64_t kPending = INT64_MIN + 1;

  bool Folder = false;  // a folder that is descended into (not a link to one)
  std::uint64_t Size = 0;
  std::int64_t ModifiedNs = 0;  // last-write time, ns since 1970
  std::uint64_t Device = 0;
  std::uint64_t FileId = 0;  // with Device: the same file under any name
  // A digest of the birth time, never 0 where known (Linux): inode numbers are reused at once,
  // so the same number born at another time is another file. 0: not known.
  std::uint16_t Born = 0;
  // The birth time itself (ns since 1970) where the reader looked at it; not kept by the
  // snapshot. 0: not known.
  std::int64_t BornNs = 0;
  // Windows: the creation time as the system gives it (100 ns units since 1601; 0: none). Ids
  // are given out again at once on FAT and under Wine, so a file under another name is only
  // the one that had its id when it has the same creation time too. Kept apart from FileId
  // and Born: Wine gives the last-write time here, which must not make a file written to
  // another file.
  std::uint64_t Created = 0;
  bool Pending() const { return ModifiedNs == kPending; }
  // What the snapshot keeps (BornNs is not).
  friend bool operator==(const TEntryFacts& a, const TEntryFacts& b) {
    return a.Folder == b.Folder && a.Size == b.Size && a.ModifiedNs == b.ModifiedNs &&
           a.Device == b.Device && a.FileId == b.FileId && a.Born == b.Born &&
           a.Created == b.Created;
  }
};

// The same identity: device and file id, and the birth where both know it.
inline bool SameIdentity(const TEntryFacts& a, const TEntryFacts& b) {
  return a.FileId == b.FileId && a.Device == b.Device &&
         (a.Born == 0 || b.Born == 0 || a.Born == b.Born);
}

// The parts of an entry's attributes that AttributeStamp takes in (bits).
enum TAttributePart : std::uint32_t {
  apMode = 1,           // permission and special bits
  apOwner = 2,          // owning user and group
  apSecurity = 4,       // access control lists and security labels
  apAccessTime = 8,     // last access
  apBirthTime = 16,     // creation, where the file system keeps it
  apModifiedTime = 32,  // last write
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

  // A 32-bit digest of the `parts` (TAttributePart bits) of the entry at `relative`, never 0:
  // two looks give the same stamp when none of those parts changed in between, and almost
  // surely another one when one did. False when it cannot be known (the entry is gone, or the
  // system has no such look: Windows, whose own filter says what changed).
  bool AttributeStamp(std::string_view relative, std::uint32_t parts, std::uint32_t& stamp);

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
