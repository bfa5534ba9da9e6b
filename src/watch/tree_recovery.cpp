#include "watch/tree_recovery.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "watch/watch_options.h"

namespace fw {
namespace {

// A record's relative name as a snapshot path ("/" between names, bytes), and back.
std::string ToPath(std::u16string_view name) {
  std::string path = Utf16ToUtf8(name);
  if (const char16_t delimiter = PathDelimiter(); delimiter != u'/') {
    std::replace(path.begin(), path.end(), static_cast<char>(delimiter), '/');
  }
  return path;
}

std::u16string FromPath(const std::string& path) {
  std::u16string name = Utf8ToUtf16(path);
  if (const char16_t delimiter = PathDelimiter(); delimiter != u'/') {
    std::replace(name.begin(), name.end(), u'/', delimiter);
  }
  return name;
}

// Changes followed at most this many at a time, however long the system keeps sending them.
constexpr std::size_t kMaxFollowed = 65536;

// The facts of an entry followed by name only: its last-write time says so.
constexpr std::int64_t kUnknownTime = INT64_MIN;

TEntryFacts UnknownFacts(bool folder) {
  TEntryFacts f;
  f.Folder = folder;
  f.ModifiedNs = kUnknownTime;
  return f;
}

bool Unknown(const TEntryFacts& f) {
  return f.ModifiedNs == kUnknownTime;
}

bool ReportsName(std::uint32_t filter, bool folder) {
  return (filter & (folder ? kNotifyChangeDirName : kNotifyChangeFileName)) != 0;
}

// The same file or folder: same kind, and the same identity where both have one. An entry
// followed by name only is whatever is found under its name, a folder only if it held
// something when it was followed.
bool SameThing(const TEntryFacts& a, const TEntryFacts& b) {
  if (Unknown(a) || Unknown(b)) return (Unknown(a) ? !a.Folder : !b.Folder) || a.Folder == b.Folder;
  return a.Folder == b.Folder && (a.FileId == 0 || b.FileId == 0 || SameIdentity(a, b));
}

// An entry gone and one new under another name are one renamed when their identities match
// and, where both have one, their creation times: a file system that gives a deleted file's
// id to the next new one at once gives it another creation time. Not asked of an entry under
// the same name, which keeps its identity without it: Wine gives the last-write time as the
// creation time, so a file written to would read as replaced (and a folder whose entries
// changed, with everything below it). There, a file renamed and written to in the same gap is
// found as Removed and Added.
bool SameCreation(const TEntryFacts& a, const TEntryFacts& b) {
  return a.Created == 0 || b.Created == 0 || a.Created == b.Created;
}

bool ContentsDiffer(const TEntryFacts& a, const TEntryFacts& b, std::uint32_t filter) {
  if (a.Folder || b.Folder) return false;  // a folder's own times say nothing the list shows
  if (Unknown(a) || Unknown(b) || a.Pending() || b.Pending()) return false;
  return ((filter & kNotifyChangeSize) != 0 && a.Size != b.Size) ||
         ((filter & kNotifyChangeLastWrite) != 0 && a.ModifiedNs != b.ModifiedNs);
}

// What an attribute stamp takes in, for the filter: the mode for the attributes; mode, owner,
// access control lists and labels for security; the times asked for. A file's last-write time
// is in its facts, which its writes keep up to date; a folder's is not followed there.
std::uint32_t AttributeParts(std::uint32_t filter, bool folder) {
  std::uint32_t parts = 0;
  if ((filter & kNotifyChangeAttributes) != 0) parts |= apMode;
  if ((filter & kNotifyChangeSecurity) != 0) parts |= apMode | apOwner | apSecurity;
  if ((filter & kNotifyChangeLastAccess) != 0) parts |= apAccessTime;
  if ((filter & kNotifyChangeCreation) != 0) parts |= apBirthTime;
  if ((filter & kNotifyChangeLastWrite) != 0 && folder) parts |= apModifiedTime;
  return parts;
}

// A look at one entry that gives no identity (Windows) keeps the one a walk found: a change of
// contents or of name leaves a file what it was.
void KeepIdentity(const TEntryFacts& had, TEntryFacts& facts) {
  if (facts.FileId != 0 || had.Folder != facts.Folder) return;
  facts.FileId = had.FileId;
  facts.Device = had.Device;
}

// What a change did to its path: it appeared (Added, RenamedNew), went (Removed, RenamedOld)
// or changed. A walk that saw no identity finds a rename as Removed and Added; the system's own
// rename repeats that all the same.
std::string FoundKey(std::int32_t action, const std::string& path) {
  const char kind = action == kFileActionAdded || action == kFileActionRenamedNewName     ? 'A'
                    : action == kFileActionRemoved || action == kFileActionRenamedOldName ? 'R'
                                                                                          : 'M';
  std::string key(1, kind);
  key += path;
  return key;
}

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty()) path += '/';
  path.append(name);
  return path;
}

// Keeps the reader's root open for a run of lookups.
class THeldRoot {
 public:
  explicit THeldRoot(TTreeReader& reader) : reader_(reader) { reader_.Hold(); }
  ~THeldRoot() { reader_.Release(); }
  THeldRoot(const THeldRoot&) = delete;
  THeldRoot& operator=(const THeldRoot&) = delete;

 private:
  TTreeReader& reader_;
};

struct TIdentityKey {
  std::uint64_t device, id;
  friend bool operator==(const TIdentityKey&, const TIdentityKey&) = default;
};
struct TIdentityHash {
  std::size_t operator()(const TIdentityKey& k) const {
    return std::hash<std::uint64_t>{}(k.id * 0x9E3779B97F4A7C15ULL ^ k.device);
  }
};
using TIdentitySet = std::unordered_set<TIdentityKey, TIdentityHash>;

// Lists `folder` (at `path`) and, with subtree, everything below it into `into`, except what
// is inside the folders `leaveOut` names (kept unlisted); `born`, when given, collects the
// identities of entries born at or after `bornSince`.
bool WalkFrom(TTreeReader& reader, bool subtree, TTreeSnapshot& into, std::uint32_t folder,
              const std::string& path, const std::function<bool()>& abort,
              const TLeaveOutRule& leaveOut = {}, TIdentitySet* born = nullptr,
              std::int64_t bornSince = 0) {
  std::vector<std::pair<std::uint32_t, std::string>> stack{{folder, path}};
  std::size_t steps = 0;
  while (!stack.empty()) {
    if ((++steps & 63) == 0 && abort && abort()) return false;
    const std::uint32_t at = stack.back().first;
    const std::string atPath = std::move(stack.back().second);
    stack.pop_back();
    const bool listed = reader.List(atPath, [&](std::string_view name, const TEntryFacts& facts) {
      const std::uint32_t entry = into.Put(at, name, facts);
      if (born != nullptr && facts.BornNs >= bornSince) born->insert({facts.Device, facts.FileId});
      if (entry != TTreeSnapshot::kNone && facts.Folder && subtree) {
        std::string below = JoinPath(atPath, name);
        if (leaveOut && leaveOut(below)) {
          into.SetUnlisted(entry, true);
        } else {
          stack.emplace_back(entry, std::move(below));
        }
      }
    });
    if (!listed) into.SetUnlisted(at, true);
  }
  return true;
}

// One comparison of DiffSnapshots. `bornLater`: identities of `after` born after the entries
// of `before` whose facts are pending were listed (their birth is not known: an inode number
// reused at once would otherwise pass for the same file).
class TDiff {
 public:
  TDiff(const TTreeSnapshot& before, const TTreeSnapshot& after, std::uint32_t filter,
        const TIdentitySet* bornLater, const std::unordered_set<std::string>* mountPlaces)
      : before_(before),
        after_(after),
        filter_(filter),
        born_later_(bornLater),
        mount_places_(mountPlaces),
        bc_(before.Children()),
        ac_(after.Children()) {}

  void Run(const TInferredEmit& emit) {
    pairs_.emplace_back(TTreeSnapshot::kRoot, TTreeSnapshot::kRoot);
    ComparePairs();
    IndexGone();
    MatchAdded();
    EmitRemoved(emit);
    for (const auto& [action, path, folder] : out_)
      emit(action, path, folder);
    for (const std::uint32_t n : modified_)
      emit(kFileActionModified, after_.PathOf(n), false);
  }

 private:
  std::vector<std::uint32_t> SortedChildren(const TTreeSnapshot& s,
                                            const TTreeSnapshot::TChildren& c, std::uint32_t f) {
    std::vector<std::uint32_t> kids(c.begin(f), c.end(f));
    std::sort(kids.begin(), kids.end(),
              [&](std::uint32_t a, std::uint32_t b) { return s.Name(a) < s.Name(b); });
    return kids;
  }

  void ComparePairs() {
    while (!pairs_.empty()) {
      const auto [o, n] = pairs_.back();
      pairs_.pop_back();
      if (before_.Unlisted(o) || after_.Unlisted(n)) continue;
      const std::vector<std::uint32_t> olds = SortedChildren(before_, bc_, o);
      const std::vector<std::uint32_t> news = SortedChildren(after_, ac_, n);
      std::size_t i = 0, j = 0;
      while (i < olds.size() || j < news.size()) {
        const int order = i == olds.size()   ? 1
                          : j == news.size() ? -1
                                             : before_.Name(olds[i]).compare(after_.Name(news[j]));
        if (order < 0) {
          removed_.push_back(olds[i++]);
        } else if (order > 0) {
          added_.push_back(news[j++]);
        } else {
          Both(olds[i++], news[j++]);
        }
      }
    }
  }

  void Both(std::uint32_t o, std::uint32_t n) {
    const TEntryFacts a = before_.Facts(o), b = after_.Facts(n);
    if ((!SameThing(a, b) || BornLater(a, b)) && !MountedOn(a, b, n)) {
      removed_.push_back(o);
      added_.push_back(n);
    } else if (b.Folder) {
      pairs_.emplace_back(o, n);
    } else if (ContentsDiffer(a, b, filter_)) {
      modified_.push_back(n);
    }
  }

  // A folder that another file system was mounted on or unmounted from: still the folder the
  // user knows, showing other contents.
  bool MountedOn(const TEntryFacts& a, const TEntryFacts& b, std::uint32_t n) const {
    return a.Folder && b.Folder && mount_places_ != nullptr && !mount_places_->empty() &&
           mount_places_->count(after_.PathOf(n)) != 0;
  }

  // The identities of everything that is gone, for the renames.
  void IndexGone() {
    std::vector<std::uint32_t> stack(removed_.begin(), removed_.end());
    while (!stack.empty()) {
      const std::uint32_t e = stack.back();
      stack.pop_back();
      const TEntryFacts f = before_.Facts(e);
      if (f.FileId != 0) gone_.emplace(TIdentityKey{f.Device, f.FileId}, e);
      if (f.Folder) stack.insert(stack.end(), bc_.begin(e), bc_.end(e));
    }
  }

  void MatchAdded() {
    for (std::size_t i = 0; i < added_.size(); ++i) {
      const std::uint32_t n = added_[i];
      const TEntryFacts f = after_.Facts(n);
      auto it = f.FileId != 0 ? gone_.find({f.Device, f.FileId}) : gone_.end();
      if (it != gone_.end() && used_.count(it->second) == 0 &&
          before_.IsFolder(it->second) == f.Folder && Same(before_.Facts(it->second), f) &&
          SameCreation(before_.Facts(it->second), f)) {
        const std::uint32_t o = it->second;
        used_.insert(o);
        if (ReportsName(filter_, f.Folder)) {
          out_.emplace_back(kFileActionRenamedOldName, before_.PathOf(o), f.Folder);
          out_.emplace_back(kFileActionRenamedNewName, after_.PathOf(n), f.Folder);
        }
        if (f.Folder) {
          pairs_.emplace_back(o, n);
          ComparePairs();
        } else if (ContentsDiffer(before_.Facts(o), f, filter_)) {
          modified_.push_back(n);
        }
        continue;
      }
      if (ReportsName(filter_, f.Folder)) {
        out_.emplace_back(kFileActionAdded, after_.PathOf(n), f.Folder);
      }
      if (f.Folder && !after_.Unlisted(n)) added_.insert(added_.end(), ac_.begin(n), ac_.end(n));
    }
  }

  bool Same(const TEntryFacts& gone, const TEntryFacts& added) const {
    return SameIdentity(gone, added) && !BornLater(gone, added);
  }
  // `now` was born after `was`, listed without its birth, was listed: another file.
  bool BornLater(const TEntryFacts& was, const TEntryFacts& now) const {
    return was.Pending() && born_later_ != nullptr &&
           born_later_->count({now.Device, now.FileId}) != 0;
  }

  // What is gone and went nowhere: what was below a folder before the folder.
  void EmitRemoved(const TInferredEmit& emit) {
    for (const std::uint32_t top : removed_) {
      if (used_.count(top) != 0) continue;
      std::vector<std::pair<std::uint32_t, bool>> stack{{top, false}};
      while (!stack.empty()) {
        auto [e, expanded] = stack.back();
        stack.pop_back();
        const bool folder = before_.IsFolder(e);
        if (!expanded && folder && !before_.Unlisted(e)) {
          stack.emplace_back(e, true);
          for (const std::uint32_t* it = bc_.begin(e); it != bc_.end(e); ++it) {
            if (used_.count(*it) == 0) stack.emplace_back(*it, false);
          }
          continue;
        }
        if (ReportsName(filter_, folder)) emit(kFileActionRemoved, before_.PathOf(e), folder);
      }
    }
  }

  const TTreeSnapshot& before_;
  const TTreeSnapshot& after_;
  std::uint32_t filter_;
  const TIdentitySet* born_later_;
  const std::unordered_set<std::string>* mount_places_;
  TTreeSnapshot::TChildren bc_, ac_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::vector<std::uint32_t> removed_, added_, modified_;
  std::unordered_map<TIdentityKey, std::uint32_t, TIdentityHash> gone_;
  std::unordered_set<std::uint32_t> used_;
  std::vector<std::tuple<std::int32_t, std::string, bool>> out_;
};

}  // namespace

bool WalkTree(TTreeReader& reader, bool subtree, TTreeSnapshot& into,
              const std::function<bool()>& abort, const TLeaveOutRule& leaveOut) {
  into = TTreeSnapshot();
  const THeldRoot held(reader);
  const bool done = WalkFrom(reader, subtree, into, TTreeSnapshot::kRoot, {}, abort, leaveOut);
  into.ShrinkToFit();
  return done;
}

void DiffSnapshots(const TTreeSnapshot& before, const TTreeSnapshot& after, std::uint32_t filter,
                   const TInferredEmit& emit, const std::unordered_set<std::string>* mountPlaces) {
  TDiff(before, after, filter, nullptr, mountPlaces).Run(emit);
}

TTreeRecovery::TTreeRecovery(std::u16string root, bool subtree, std::uint32_t filter)
    : root_(std::move(root)), subtree_(subtree), filter_(filter) {}

bool TTreeRecovery::Build(const TEmit& emit, const TAbort& abort,
                          std::unique_ptr<TTreeSnapshot> walked) {
  try {
    reader_ = std::make_unique<TTreeReader>(root_);
  } catch (const EOSError&) {
    return false;
  }
  if (walked) {
    snapshot_ = std::move(walked);
  } else {
    snapshot_ = std::make_unique<TTreeSnapshot>();
    if (!WalkTree(*reader_, subtree_, *snapshot_, abort, leave_out_)) return false;
  }
  valid_ = true;
  NoteFactsPending();
  if (baseline_) {
    // Changes made while stopped include files that only changed size or time.
    while (FactsPending())
      FillFacts(SIZE_MAX);
    Compare(*baseline_, *snapshot_, emit);
    baseline_.reset();
  }
  return true;
}

void TTreeRecovery::NoteFactsPending() {
  facts_folders_.clear();
  facts_generation_ = snapshot_->Generation();
  // Each folder that holds an entry without its facts, in the order they were listed.
  std::vector<bool> owed(snapshot_->Slots(), false);
  for (std::uint32_t e = 1; e < snapshot_->Slots(); ++e) {
    const std::uint32_t folder = snapshot_->Parent(e);
    if (folder < owed.size() && !owed[folder] && snapshot_->Facts(e).Pending()) {
      owed[folder] = true;
      facts_folders_.push_back(folder);
    }
  }
  std::reverse(facts_folders_.begin(), facts_folders_.end());
}

void TTreeRecovery::FillFacts(std::size_t folders) {
  if (!snapshot_ || !reader_) {
    facts_folders_.clear();
    return;
  }
  // A compaction renumbered the entries: what is still owed is found again.
  if (snapshot_->Generation() != facts_generation_) NoteFactsPending();
  const THeldRoot held(*reader_);
  for (; folders > 0 && !facts_folders_.empty(); --folders) {
    const std::uint32_t folder = facts_folders_.back();
    facts_folders_.pop_back();
    if (folder != TTreeSnapshot::kRoot &&
        snapshot_->Find(snapshot_->Parent(folder), snapshot_->Name(folder)) != folder) {
      continue;  // no longer in the tree
    }
    reader_->List(snapshot_->PathOf(folder), [&](std::string_view name, const TEntryFacts& facts) {
      const std::uint32_t e = snapshot_->Find(folder, name);
      if (e == TTreeSnapshot::kNone) return;
      const TEntryFacts had = snapshot_->Facts(e);
      // The same entry as listed: another one under its name waits for the change that says so.
      if (had.Pending() && had.Folder == facts.Folder && SameIdentity(had, facts)) {
        snapshot_->SetFacts(e, facts);
      }
    });
  }
}

struct TTreeRecovery::TBornLater {
  TIdentitySet ids;
};

void TTreeRecovery::Compare(const TTreeSnapshot& before, const TTreeSnapshot& after,
                            const TEmit& emit, const TBornLater* bornLater,
                            const std::unordered_set<std::string>* mountPlaces) {
  found_.clear();
  TDiff(before, after, filter_, bornLater != nullptr ? &bornLater->ids : nullptr, mountPlaces)
      .Run([&](std::int32_t action, const std::string& path, bool folder) {
        emit(action, folder, FromPath(path));
        found_.insert(FoundKey(action, path));
      });
  overlap_ = true;
}

void TTreeRecovery::NoteMountChanges(const std::vector<std::u16string>& places) {
  for (const std::u16string& place : places)
    mount_places_.insert(ToPath(place));
  rescan_needed_ = true;
}

void TTreeRecovery::Rescan(const TEmit& emit, const TAbort& abort) {
  Settle();
  rescan_needed_ = false;
  const std::unordered_set<std::string> mountPlaces = std::exchange(mount_places_, {});
  has_pending_old_ = false;  // its second half, if it comes, finds the walk's picture
  if (!reader_) {
    try {
      reader_ = std::make_unique<TTreeReader>(root_);
    } catch (const EOSError&) {
      valid_ = false;
      return;
    }
  }
  auto fresh = std::make_unique<TTreeSnapshot>();
  // Entries listed without their birth are told from files born since by the birth of those.
  TBornLater bornLater;
  const bool pending = valid_ && snapshot_->ListedSince() != 0;
  bool walked;
  {
    const THeldRoot held(*reader_);
    walked = WalkFrom(*reader_, subtree_, *fresh, TTreeSnapshot::kRoot, {}, abort, leave_out_,
                      pending ? &bornLater.ids : nullptr, snapshot_ ? snapshot_->ListedSince() : 0);
    fresh->ShrinkToFit();
  }
  if (!walked) {
    valid_ = false;  // aborted: the snapshot no longer says what the tree holds
    return;
  }
  if (valid_) Compare(*snapshot_, *fresh, emit, pending ? &bornLater : nullptr, &mountPlaces);
  snapshot_ = std::move(fresh);
  facts_folders_.clear();  // a walk looks at every entry
  valid_ = true;
}

void TTreeRecovery::EndOverlap() {
  overlap_ = false;
  std::unordered_set<std::string>().swap(found_);
}

std::unique_ptr<TTreeSnapshot> TTreeRecovery::TakeSnapshot() {
  Settle();
  if (!valid_ || rescan_needed_) return nullptr;
  while (FactsPending())
    FillFacts(SIZE_MAX);
  valid_ = false;
  return std::move(snapshot_);
}

bool TTreeRecovery::Repeats(std::int32_t action, const std::string& path) const {
  return overlap_ && found_.count(FoundKey(action, path)) != 0;
}

// The entry at `path` with these facts, its folders first where the snapshot lacks them.
std::uint32_t TTreeRecovery::Ensure(const std::string& path, TEntryFacts* facts) {
  std::uint32_t at = TTreeSnapshot::kRoot;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view name = std::string_view(path).substr(
        from, slash == std::string::npos ? std::string::npos : slash - from);
    if (slash == std::string::npos) return snapshot_->Put(at, name, *facts);
    std::uint32_t next = snapshot_->Find(at, name);
    if (next == TTreeSnapshot::kNone || !snapshot_->IsFolder(next)) {
      TEntryFacts folder = UnknownFacts(true);
      if (!names_only_) {
        folder = {};
        const bool there = reader_->Stat(path.substr(0, slash), folder);
        if (there && !folder.Folder) return TTreeSnapshot::kNone;
        if (!there) folder = UnknownFacts(true);
      }
      folder.Folder = true;  // a folder that is gone again is kept by name, as its contents are
      next = snapshot_->Put(at, name, folder);
      if (next == TTreeSnapshot::kNone) return next;
    }
    at = next;
    from = slash + 1;
  }
}

void TTreeRecovery::WalkInto(std::uint32_t folder, const std::string& path) {
  if (!subtree_) return;
  if (leave_out_ && leave_out_(path)) {
    snapshot_->SetUnlisted(folder, true);
    return;
  }
  WalkFrom(*reader_, true, *snapshot_, folder, path, nullptr, leave_out_);
}

bool TTreeRecovery::StatForBatch(std::int32_t action, const std::string& path, TEntryFacts& facts) {
  if (action != kFileActionModified) return reader_->Stat(path, facts);
  if (const auto seen = modified_facts_.find(path); seen != modified_facts_.end()) {
    facts = seen->second;
    return true;
  }
  if (!reader_->Stat(path, facts)) return false;
  modified_facts_.emplace(path, facts);
  return true;
}

bool TTreeRecovery::FollowOne(std::int32_t action, const std::string& path) {
  const std::uint32_t known = snapshot_->FindPath(path);
  TEntryFacts facts;
  switch (action) {
    case kFileActionRemoved:
      if (known == TTreeSnapshot::kNone) return !Repeats(action, path);
      snapshot_->Remove(known);
      return true;
    case kFileActionAdded:
    case kFileActionRenamedNewName:
    case kFileActionModified: {
      if (names_only_) {
        FollowName(action, known, path);
        return true;
      }
      if (!StatForBatch(action, path, facts)) {
        // Gone again. Its Removed may follow, or may be among changes the system loses next:
        // the name is kept (facts unknown), so that a comparison finds it gone.
        facts = UnknownFacts(false);
        if (known == TTreeSnapshot::kNone) Ensure(path, &facts);
        return true;
      }
      if (known != TTreeSnapshot::kNone) {
        const TEntryFacts had = snapshot_->Facts(known);
        if (action == kFileActionModified) KeepIdentity(had, facts);
        const bool same = action == kFileActionModified ? had == facts : SameThing(had, facts);
        if (same && Repeats(action, path)) {
          snapshot_->SetFacts(known, facts);
          return false;
        }
      }
      const std::uint32_t entry = Ensure(path, &facts);
      if (entry != TTreeSnapshot::kNone && facts.Folder && entry != known) WalkInto(entry, path);
      return true;
    }
    default:
      return true;
  }
}

// Before an arrival at `path` (from the entry `from` when renamed) is followed: true when it
// takes the place of a file the snapshot knows as another one. Only identities decide: a file
// made while the first walk ran is in the snapshot and arrives all the same.
bool TTreeRecovery::Replaces(const std::string& path, std::uint32_t from) {
  const std::uint32_t known = snapshot_->FindPath(path);
  if (known == TTreeSnapshot::kNone || known == from || snapshot_->IsFolder(known)) return false;
  const TEntryFacts had = snapshot_->Facts(known);
  TEntryFacts now;
  if (from != TTreeSnapshot::kNone) now = snapshot_->Facts(from);
  if (now.FileId == 0 && !reader_->Stat(path, now)) return false;
  return had.FileId != 0 && now.FileId != 0 && !now.Folder && !SameIdentity(now, had);
}

// A Modified only of attributes stays when the mode, owner, times or security that the filter
// covers changed since the entry's attributes were last looked at, or when that cannot be
// told: never looked at, gone, another file, a system without the look.
bool TTreeRecovery::FollowAttributes(const std::string& path) {
  const std::uint32_t known = snapshot_->FindPath(path);
  TEntryFacts facts;
  if (known == TTreeSnapshot::kNone || !reader_->Stat(path, facts)) {
    return FollowOne(kFileActionModified, path);
  }
  const TEntryFacts had = snapshot_->Facts(known);
  KeepIdentity(had, facts);
  if (Unknown(had) || had.Folder != facts.Folder || !SameThing(had, facts)) {
    return FollowOne(kFileActionModified, path);
  }
  std::uint32_t before = 0, now = 0;
  const bool stamped = snapshot_->Stamp(known, before);
  const bool looked = reader_->AttributeStamp(path, AttributeParts(filter_, facts.Folder), now);
  snapshot_->SetFacts(known, facts);
  if (looked) snapshot_->SetStamp(known, now);
  modified_facts_.insert_or_assign(path, facts);
  if (stamped && looked && before == now && !ContentsDiffer(had, facts, filter_)) return false;
  return !(had == facts && Repeats(kFileActionModified, path));
}

void TTreeRecovery::FollowName(std::int32_t action, std::uint32_t known, const std::string& path) {
  if (known != TTreeSnapshot::kNone) {
    TEntryFacts facts = UnknownFacts(snapshot_->IsFolder(known));
    if (action == kFileActionModified) {
      // Still the same file: a rename of it in the gap is found by its identity.
      const TEntryFacts had = snapshot_->Facts(known);
      facts.FileId = had.FileId;
      facts.Device = had.Device;
    }
    snapshot_->SetFacts(known, facts);
    return;
  }
  TEntryFacts facts = UnknownFacts(false);
  Ensure(path, &facts);
}

bool TTreeRecovery::FollowRename(const std::string& from, const std::string& to) {
  const std::uint32_t old = snapshot_->FindPath(from);
  if (old == TTreeSnapshot::kNone) {
    // Dropped only when both halves repeat what the comparison found.
    const bool newRepeats = !FollowOne(kFileActionRenamedNewName, to);
    return !(newRepeats && Repeats(kFileActionRenamedOldName, from));
  }
  const std::size_t slash = to.rfind('/');
  TEntryFacts facts;
  std::uint32_t folder = TTreeSnapshot::kRoot;
  if (slash != std::string::npos) {
    folder = snapshot_->FindPath(to.substr(0, slash));
    if (folder == TTreeSnapshot::kNone || !snapshot_->IsFolder(folder)) {
      snapshot_->Remove(old);
      FollowOne(kFileActionAdded, to);
      return true;
    }
  }
  // A rename leaves a file's size, times and identity as they were: only an entry whose facts
  // are not all known yet (followed by name only, or listed without them) is looked at again.
  const TEntryFacts moving = snapshot_->Facts(old);
  snapshot_->Move(old, folder, slash == std::string::npos ? to : to.substr(slash + 1));
  if (!moving.Folder && !Unknown(moving) && !moving.Pending()) return true;
  if (!names_only_ && reader_->Stat(to, facts)) {
    const std::uint32_t moved = snapshot_->FindPath(to);
    if (moved == TTreeSnapshot::kNone) return true;
    const TEntryFacts had = snapshot_->Facts(moved);
    if (snapshot_->IsFolder(moved) == facts.Folder && !(facts.Folder && Unknown(had))) {
      KeepIdentity(had, facts);
      snapshot_->SetFacts(moved, facts);
      return true;
    }
    // Followed by name only before it was renamed (a folder built under a temporary name and
    // renamed into place): it is what the look says it is, and what it holds is looked at.
    const std::uint32_t entry = Ensure(to, &facts);
    if (entry != TTreeSnapshot::kNone && facts.Folder) WalkInto(entry, to);
  }
  return true;
}

// A change that only the snapshot can say the truth of: an attribute change, or a file arriving
// where the snapshot knows a file (by identity: an entry followed by name only is not compared).
bool TTreeRecovery::AsksForALook(const TFollowed& change) const {
  if (rescan_needed_) return false;  // followed by name only
  if (change.attributes) return change.action == kFileActionModified;
  if (change.action != kFileActionAdded && change.action != kFileActionRenamedNewName) return false;
  const std::uint32_t known = snapshot_->FindPath(change.path);
  return known != TTreeSnapshot::kNone && !snapshot_->IsFolder(known) &&
         snapshot_->Facts(known).FileId != 0;
}

void TTreeRecovery::Follow(std::vector<PNotifyRecord>& records) {
  if (!valid_) return;
  const std::size_t first = followed_.size();
  bool now = overlap_;
  for (const PNotifyRecord r : records) {
    followed_.push_back({r->Code, ToPath(r->AMsg), (r->Flags & cfAttributes) != 0});
    now = now || AsksForALook(followed_.back());
  }
  if (!now) {
    if (followed_.size() >= kMaxFollowed) Settle();
    return;
  }
  std::vector<char> deliver;
  decide_from_ = first;
  replaced_.clear();
  try {
    Apply(&deliver);
  } catch (const std::exception&) {
    // A comparison is owed; the records go out as they came.
    decide_from_ = SIZE_MAX;
    return;
  }
  decide_from_ = SIZE_MAX;
  Decided(records, first, deliver);
}

// The records as followed: those not to deliver released, the removal of each file replaced
// unreported put before the change that replaced it.
void TTreeRecovery::Decided(std::vector<PNotifyRecord>& records, std::size_t first,
                            const std::vector<char>& deliver) {
  std::vector<PNotifyRecord> out;
  out.reserve(records.size() + replaced_.size());
  auto replaced = replaced_.begin();
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (; replaced != replaced_.end() && replaced->first == first + i; ++replaced) {
      const std::u16string name = FromPath(replaced->second);
      out.push_back(NewNotifyRecord(kFileActionRemoved, name.data(), name.size(), cfFile));
    }
    if (deliver[first + i] != 0) {
      out.push_back(records[i]);
    } else {
      FreeNotifyRecord(records[i]);
    }
  }
  records.swap(out);
  replaced_.clear();
}

void TTreeRecovery::Settle() {
  if (valid_ && !followed_.empty()) Apply(nullptr);
  followed_.clear();
}

// Follows what was delivered, in order; `deliver` says of each whether it stays delivered.
void TTreeRecovery::Apply(std::vector<char>* deliver) {
  std::vector<TFollowed> items;
  items.swap(followed_);
  try {
    ApplyItems(items, deliver);
  } catch (...) {
    // Whatever was applied, the snapshot may no longer say what the tree holds: a comparison
    // puts it right.
    names_only_ = false;
    rescan_needed_ = true;
    throw;
  }
}

namespace {

// A rename whose two halves are items i and i + 1.
template <class TItems>
bool PairsWithNext(const TItems& items, std::size_t i) {
  return items[i].action == kFileActionRenamedOldName && i + 1 < items.size() &&
         items[i + 1].action == kFileActionRenamedNewName;
}

// Where each name goes away for the last time in a pass: removed, or renamed away with both
// halves there.
template <class TItems>
std::unordered_map<std::string_view, std::size_t> LastGoings(const TItems& items) {
  std::unordered_map<std::string_view, std::size_t> goings;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].action == kFileActionRemoved || PairsWithNext(items, i)) goings[items[i].path] = i;
  }
  return goings;
}

}  // namespace

void TTreeRecovery::ApplyItems(const std::vector<TFollowed>& items, std::vector<char>* deliver) {
  const THeldRoot held(*reader_);
  const bool lost = rescan_needed_;
  // A name that goes away later in the same pass (a temporary file removed or renamed into
  // place) needs no look before that: what it would find is thrown away. Not right after a
  // comparison, where the facts decide what is a repeat.
  const auto goings = lost || deliver != nullptr
                          ? std::unordered_map<std::string_view, std::size_t>{}
                          : LastGoings(items);
  modified_facts_.clear();
  if (deliver != nullptr) deliver->assign(items.size(), 1);
  for (std::size_t i = 0; i < items.size();) {
    const std::size_t last = PairsWithNext(items, i) ? i + 1 : i;
    const auto going = goings.find(items[last].path);
    names_only_ = lost || (going != goings.end() && going->second > last);
    i += ApplyAt(items, i, deliver);
  }
  names_only_ = false;
  modified_facts_.clear();
  if (snapshot_->WantsCompact()) snapshot_->Compact();
}

std::size_t TTreeRecovery::ApplyAt(const std::vector<TFollowed>& items, std::size_t i,
                                   std::vector<char>* deliver) {
  const TFollowed& c = items[i];
  if (c.action != kFileActionModified) modified_facts_.clear();
  // Whether the change at k may still be decided on: it is not delivered yet, and the
  // snapshot follows more than names.
  auto decide = [&](std::size_t k) {
    return deliver != nullptr && k >= decide_from_ && !names_only_;
  };
  bool keep = true;
  bool replaced = false;
  std::size_t used = 1;
  std::size_t before = i;  // where the removal of a file replaced goes
  if (PairsWithNext(items, i)) {
    // The old name may have gone out with the batch before.
    const std::string& to = items[i + 1].path;
    before = decide(i) ? i : i + 1;
    replaced = decide(i + 1) && Replaces(to, snapshot_->FindPath(c.path));
    keep = FollowRename(c.path, to);
    used = 2;
  } else if (c.action == kFileActionRenamedOldName) {
    pending_old_ = c.path;  // its second half comes with the next batch
    has_pending_old_ = true;
  } else if (c.action == kFileActionRenamedNewName && has_pending_old_) {
    replaced = decide(i) && Replaces(c.path, snapshot_->FindPath(pending_old_));
    FollowRename(pending_old_, c.path);
    has_pending_old_ = false;
  } else if (decide(i) && c.attributes && c.action == kFileActionModified) {
    keep = FollowAttributes(c.path);
  } else {
    const bool arrives = c.action == kFileActionAdded || c.action == kFileActionRenamedNewName;
    replaced = decide(i) && arrives && Replaces(c.path, TTreeSnapshot::kNone);
    keep = FollowOne(c.action, c.path);
  }
  if (deliver != nullptr) {
    for (std::size_t k = i; k < i + used; ++k)
      (*deliver)[k] = keep ? 1 : 0;
  }
  if (replaced && keep && ReportsName(filter_, false)) {
    replaced_.emplace_back(before, used == 2 ? items[i + 1].path : c.path);
  }
  return used;
}

}  // namespace fw
