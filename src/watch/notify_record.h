// One message from the watch worker to the owner of a watch, and the kinds of change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fw {

// What the engine knew of a change besides its kind and name (TNotifyRecord::Flags, TChange).
enum TChangeFlag : std::uint8_t {
  cfInferred = 1,  // found by rescanning, not reported by the system
  cfFolder = 2,    // the entry is (or, removed, was) a folder
  cfFile = 4,      // the entry is (or was) a file; neither bit: not known (Windows' own reports)
  // A Modified that says only that attributes changed (Linux: IN_ATTRIB), which may be nothing
  // the filter covers: the snapshot's follow compares and drops it then. Taken off before the
  // owner sees the change.
  cfAttributes = 8,
};

// Who made a change, where the system says (fanotify): the process id, and the name the process
// had when the change was read (the kernel's short name of it, at most 15 bytes, kept here
// without allocation). Pid 0: not known (inotify, Windows, a change found by rescanning). A pid
// with an empty name: the process had ended before its name could be read.
struct TChangeWho {
  std::int32_t Pid = 0;
  std::array<char, 16> Name{};  // the bytes of the name, ended by NUL

  std::string_view NameBytes() const {
    std::size_t n = 0;
    while (n < Name.size() && Name[n] != 0)
      ++n;
    return {Name.data(), n};
  }
  friend bool operator==(const TChangeWho&, const TChangeWho&) = default;
};

// A change (Code: the system action code 1..5, AMsg: the name relative to the watched folder,
// Flags: TChangeFlag bits) or an error report (Code: the error code, AMsg: its text, Flags 0);
// the delivery channel tells which. The worker allocates a record and its text; exactly one
// consumer releases both, once, after delivery (FreeNotifyRecord).
struct TNotifyRecord {
  std::int32_t Code = 0;
  char16_t* AMsg = nullptr;  // zero-terminated
  std::uint8_t Flags = 0;
  TChangeWho Who;  // of a change, where the system said
};
using PNotifyRecord = TNotifyRecord*;

// The text block holds `length` code units and one zero code unit.
PNotifyRecord NewNotifyRecord(std::int32_t code, const char16_t* text, std::size_t length,
                              std::uint8_t flags = 0);
inline PNotifyRecord NewNotifyRecord(std::int32_t code, const std::u16string& text) {
  return NewNotifyRecord(code, text.data(), text.size());
}
// The same from UTF-16 code units at any alignment.
PNotifyRecord NewNotifyRecordFromBytes(std::int32_t code, const void* units, std::size_t length,
                                       std::uint8_t flags = 0);
void FreeNotifyRecord(PNotifyRecord record);

// The kinds of change as the owner sees them. Ordinal = system action code - 1.
enum TWatchAction : std::uint8_t {
  waAdded = 0,       // FILE_ACTION_ADDED (1)
  waRemoved = 1,     // FILE_ACTION_REMOVED (2)
  waModified = 2,    // FILE_ACTION_MODIFIED (3)
  waRenamedOld = 3,  // FILE_ACTION_RENAMED_OLD_NAME (4)
  waRenamedNew = 4,  // FILE_ACTION_RENAMED_NEW_NAME (5)
};

inline constexpr std::int32_t kFileActionAdded = 1;
inline constexpr std::int32_t kFileActionRemoved = 2;
inline constexpr std::int32_t kFileActionModified = 3;
inline constexpr std::int32_t kFileActionRenamedOldName = 4;
inline constexpr std::int32_t kFileActionRenamedNewName = 5;

// The system action code of a kind, and the kind of a code (false for codes outside 1..5).
constexpr std::int32_t ActionCode(TWatchAction action) {
  return static_cast<std::int32_t>(action) + 1;
}
constexpr bool ActionOfCode(std::int32_t code, TWatchAction& action) {
  if (code < kFileActionAdded || code > kFileActionRenamedNewName) return false;
  action = static_cast<TWatchAction>(code - 1);
  return true;
}

// A set of TWatchAction in one byte: bit n stands for ordinal n.
struct TWatchActions {
  std::uint8_t Bits = 0;

  static constexpr TWatchActions All() { return {0x1F}; }
  // Ordinals outside 0..7 are never members.
  constexpr bool HasOrdinal(int ordinal) const {
    return ordinal >= 0 && ordinal <= 7 && ((Bits >> ordinal) & 1) != 0;
  }
  constexpr bool Has(TWatchAction action) const { return HasOrdinal(action); }
  constexpr TWatchActions With(TWatchAction action) const {
    return {static_cast<std::uint8_t>(Bits | (1u << action))};
  }
  friend constexpr bool operator==(TWatchActions, TWatchActions) = default;
};

// How far a watch has got with watching its tree (TDirectoryWatch::OnProgress). Complete: every
// folder is watched and the snapshot walked, so a change made from now on is reported, also when
// the system's queue loses it; said once per start, then again each time the number of folders
// watched changed (folders made, moved in, removed or moved out), at most once per read of the
// queue. FoldersWatched: the folders watched so far (now, once complete), or -1 where the system
// watches the tree as a whole (Windows). Ended: the
// watched folder itself is gone (deleted, moved away or unmounted), after the error that says
// so; nothing more will be reported until the watch is started again.
struct TWatchProgress {
  std::int64_t FoldersWatched = 0;
  bool Complete = false;
  bool Ended = false;
  // Folders left out by the owner's rule (TDirectoryWatch::SetLeaveOut), not counted above.
  std::int64_t FoldersLeftOut = 0;
  // Said once, with the counts as they were: which source watches the tree, and why (Linux:
  // auto handed a large tree over to fanotify).
  std::u16string Note{};
  friend bool operator==(const TWatchProgress&, const TWatchProgress&) = default;
};

// The member's name as declared ("waAdded" ...).
std::u16string WatchActionName(TWatchAction action);

}  // namespace fw
