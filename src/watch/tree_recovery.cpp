#include "watch/tree_recovery.h"

#include <algorithm>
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
  return a.Folder == b.Folder &&
         (a.FileId == 0 || b.FileId == 0 || (a.FileId == b.FileId && a.Device == b.Device));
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
  if (Unknown(a) || Unknown(b)) return false;
  return ((filter & kNotifyChangeSize) != 0 && a.Size != b.Size) ||
         ((filter & kNotifyChangeLastWrite) != 0 && a.ModifiedNs != b.ModifiedNs);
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

// Lists `folder` (at `path`) and, with subtree, everything below it into `into`.
bool WalkFrom(TTreeReader& reader, bool subtree, TTreeSnapshot& into, std::uint32_t folder,
              const std::string& path, const std::function<bool()>& abort) {
  std::vector<std::pair<std::uint32_t, std::string>> stack{{folder, path}};
  std::size_t steps = 0;
  while (!stack.empty()) {
    if ((++steps & 63) == 0 && abort && abort()) return false;
    const std::uint32_t at = stack.back().first;
    const std::string atPath = std::move(stack.back().second);
    stack.pop_back();
    const bool listed = reader.List(atPath, [&](std::string_view name, const TEntryFacts& facts) {
      const std::uint32_t entry = into.Put(at, name, facts);
      if (entry != TTreeSnapshot::kNone && facts.Folder && subtree) {
        stack.emplace_back(entry, JoinPath(atPath, name));
      }
    });
    if (!listed) into.SetUnlisted(at, true);
  }
  return true;
}

struct TIdentityKey {
  std::uint64_t device, id;
  friend bool operator==(const TIdentityKey&, const TIdentityKey&) = default;
};
struct TIdentityHash {
  std::size_t operator()(const TIdentityKey& k) const {
    return std::hash<std::uint64_t>{}(k.id * 0x9E3779B97F4A7C15ULL ^ k.device);
  }
};

// One comparison of DiffSnapshots.
class TDiff {
 public:
  TDiff(const TTreeSnapshot& before, const TTreeSnapshot& after, std::uint32_t filter)
      : before_(before),
        after_(after),
        filter_(filter),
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
    if (!SameThing(a, b)) {
      removed_.push_back(o);
      added_.push_back(n);
    } else if (b.Folder) {
      pairs_.emplace_back(o, n);
    } else if (ContentsDiffer(a, b, filter_)) {
      modified_.push_back(n);
    }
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
          before_.IsFolder(it->second) == f.Folder && SameCreation(before_.Facts(it->second), f)) {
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
  TTreeSnapshot::TChildren bc_, ac_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::vector<std::uint32_t> removed_, added_, modified_;
  std::unordered_map<TIdentityKey, std::uint32_t, TIdentityHash> gone_;
  std::unordered_set<std::uint32_t> used_;
  std::vector<std::tuple<std::int32_t, std::string, bool>> out_;
};

}  // namespace

bool WalkTree(TTreeReader& reader, bool subtree, TTreeSnapshot& into,
              const std::function<bool()>& abort) {
  into = TTreeSnapshot();
  const THeldRoot held(reader);
  const bool done = WalkFrom(reader, subtree, into, TTreeSnapshot::kRoot, {}, abort);
  into.ShrinkToFit();
  return done;
}

void DiffSnapshots(const TTreeSnapshot& before, const TTreeSnapshot& after, std::uint32_t filter,
                   const TInferredEmit& emit) {
  TDiff(before, after, filter).Run(emit);
}

TTreeRecovery::TTreeRecovery(std::u16string root, bool subtree, std::uint32_t filter)
    : root_(std::move(root)), subtree_(subtree), filter_(filter) {}

bool TTreeRecovery::Build(const TEmit& emit, const TAbort& abort) {
  try {
    reader_ = std::make_unique<TTreeReader>(root_);
  } catch (const EOSError&) {
    return false;
  }
  snapshot_ = std::make_unique<TTreeSnapshot>();
  if (!WalkTree(*reader_, subtree_, *snapshot_, abort)) return false;
  valid_ = true;
  if (baseline_) {
    Compare(*baseline_, *snapshot_, emit);
    baseline_.reset();
  }
  return true;
}

void TTreeRecovery::Compare(const TTreeSnapshot& before, const TTreeSnapshot& after,
                            const TEmit& emit) {
  found_.clear();
  DiffSnapshots(before, after, filter_,
                [&](std::int32_t action, const std::string& path, bool folder) {
                  emit(action, folder, FromPath(path));
                  found_.insert(FoundKey(action, path));
                });
  overlap_ = true;
}

void TTreeRecovery::Rescan(const TEmit& emit, const TAbort& abort) {
  Settle();
  rescan_needed_ = false;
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
  if (!WalkTree(*reader_, subtree_, *fresh, abort)) {
    valid_ = false;  // aborted: the snapshot no longer says what the tree holds
    return;
  }
  if (valid_) Compare(*snapshot_, *fresh, emit);
  snapshot_ = std::move(fresh);
  valid_ = true;
}

void TTreeRecovery::EndOverlap() {
  overlap_ = false;
  std::unordered_set<std::string>().swap(found_);
}

std::unique_ptr<TTreeSnapshot> TTreeRecovery::TakeSnapshot() {
  Settle();
  if (!valid_ || rescan_needed_) return nullptr;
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
  if (subtree_) WalkFrom(*reader_, true, *snapshot_, folder, path, nullptr);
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
  snapshot_->Move(old, folder, slash == std::string::npos ? to : to.substr(slash + 1));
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

void TTreeRecovery::Follow(std::vector<PNotifyRecord>& records) {
  if (!valid_) return;
  const std::size_t first = followed_.size();
  for (const PNotifyRecord r : records)
    followed_.push_back({r->Code, ToPath(r->AMsg)});
  if (!overlap_) {
    if (followed_.size() >= kMaxFollowed) Settle();
    return;
  }
  std::vector<char> deliver;
  Apply(&deliver);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (deliver[first + i] != 0) {
      records[kept++] = records[i];
    } else {
      FreeNotifyRecord(records[i]);
    }
  }
  records.resize(kept);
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
  bool keep = true;
  std::size_t used = 1;
  if (PairsWithNext(items, i)) {
    keep = FollowRename(c.path, items[i + 1].path);
    used = 2;
  } else if (c.action == kFileActionRenamedOldName) {
    pending_old_ = c.path;  // its second half comes with the next batch
    has_pending_old_ = true;
  } else if (c.action == kFileActionRenamedNewName && has_pending_old_) {
    FollowRename(pending_old_, c.path);
    has_pending_old_ = false;
  } else {
    keep = FollowOne(c.action, c.path);
  }
  if (deliver != nullptr) {
    for (std::size_t k = i; k < i + used; ++k)
      (*deliver)[k] = keep ? 1 : 0;
  }
  return used;
}

}  // namespace fw
