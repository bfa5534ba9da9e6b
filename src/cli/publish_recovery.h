// What the publisher recovers after a gap (changes that found no room in its spool): each path
// such a change touched, with the first kind of change that touched it, and at the end of the
// gap the net change of each, looked at on disk then.
//
// A path whose first dropped change was Modified, Removed or RenamedOld existed before the gap:
// it is Modified when it is there now and Removed when it is not. A path whose first dropped
// change was Added or RenamedNew is new: Added when it is there now (a folder with every entry
// below it, where the root watches its subfolders), nothing when it is gone again. Links are
// never followed. Every recovered row is inferred.
//
// At most `maxPaths` paths are remembered; a change of a further path cannot be recovered, and
// its root is named as one that a subscriber must rescan.
//
// Not thread-safe: the publisher holds its lock around every call.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/change_handler.h"

namespace fw {

struct TRecoveredRow {
  TWatchAction Action = waAdded;
  std::u16string FullPath;
  std::u16string Root;
  TEntryKind Kind = TEntryKind::Unknown;
};

class TGapRecovery {
 public:
  TGapRecovery(bool subdirectories, std::size_t maxPaths)
      : subdirectories_(subdirectories), maxPaths_(maxPaths) {}

  // A change that was not published. False when its path could not be remembered (there are
  // maxPaths already): its root then needs a rescan (RescanRoots).
  bool Touch(TWatchAction action, std::u16string_view fullPath, std::u16string_view root,
             TEntryKind kind);
  // Whether paths wait to be looked at, or rows of a folder's walk to be given.
  bool Pending() const { return !order_.empty() || walk_.has_value() || next_.has_value(); }

  // The next row, found now; null when nothing is left. The same row until Pop.
  const TRecoveredRow* Peek();
  void Pop() { next_.reset(); }

  // The roots with changes that could not be remembered since ClearRescan, in the order found.
  const std::vector<std::u16string>& RescanRoots() const { return rescan_; }
  void ClearRescan() { rescan_.clear(); }

 private:
  struct TTouched {
    TWatchAction First;
    std::size_t Root;  // in roots_
    TEntryKind Kind;
  };
  using TMap = std::unordered_map<std::string, TTouched>;  // by the path's bytes
  using TEntry = TMap::value_type;                         // stays where it is until erased
  struct TWalk {
    std::size_t Root;
    std::vector<std::string> Folders;  // still to read
    std::deque<std::string> Entries;   // read, still to give
  };

  std::size_t RootIndex(std::u16string_view root);
  void FromTouched();
  void FromWalk();

  const bool subdirectories_;
  const std::size_t maxPaths_;
  TMap touched_;
  std::deque<const TEntry*> order_;  // of touched_, first touched first
  std::vector<std::u16string> roots_;
  std::vector<std::u16string> rescan_;
  std::optional<TWalk> walk_;  // of a folder new in the gap
  std::optional<TRecoveredRow> next_;
};

}  // namespace fw
