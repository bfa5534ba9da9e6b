/*
 * Keeps one serialized tree snapshot per watch key as a file in the cache folder, named by the
 * 64-bit FNV-1a hash of the key's text, and reads it back only when the text stored inside matches
 * that key. SaveSnapshot creates the folder chain, writes the file through WriteFileAtomically and
 * then trims the folder to the newest kKeptSnapshots snapshot files. LoadLastSnapshot turns each
 * failure into a one-line Problem rather than an exception. Both build the path with
 * SnapshotFileOf and the check text with KeyText, so a key saved by one is found by the other.
 */
#include "app/snapshot_cache.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/fnv.h"
#include "platform/text.h"
#include "platform/tree_reader.h"
#include "services/app_identity.h"

namespace fw {
namespace {

constexpr std::u16string_view kPrefix = u"snapshot-";
constexpr std::u16string_view kSuffix = u".fws";
// A larger file is not read (a snapshot of some ten million entries).
constexpr std::size_t kMaxSnapshotBytes = std::size_t{1} << 30;

// The text the file carries and is checked against: another folder's file is never used, also
// when two keys meet in one file name.
std::string KeyText(const TSnapshotKey& key) {
  // Three lines joined by '\n': the folder in UTF-8, "subtree" or "folder", then the option bits
  // in decimal; any change to this form makes every kept file fail its check and be ignored.
  std::string text = Utf16ToUtf8(key.Folder);
  text += '\n';
  text += key.Subtree ? "subtree" : "folder";
  text += '\n';
  text += std::to_string(key.Options.Bits);
  return text;
}

std::u16string Hex(std::uint64_t value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  // Always 16 lowercase digits, zero-padded, the lowest nibble last: 0x1f gives
  // "000000000000001f".
  std::u16string out(16, u'0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    out[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return out;
}

bool IsSnapshotFile(std::u16string_view name) {
  // The part between prefix and suffix must not be empty, so "snapshot-.fws" is not counted; only
  // these names are ever trimmed.
  return name.size() > kPrefix.size() + kSuffix.size() &&
         name.substr(0, kPrefix.size()) == kPrefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// The oldest snapshot files beyond the limit are removed.
void Trim(const std::u16string& folder) {
  std::vector<std::pair<std::int64_t, std::u16string>> files;
  // A folder that cannot be listed is left as it is: trimming is only tidying after a successful
  // write.
  try {
    TTreeReader reader(folder);
    reader.List({}, [&](std::string_view name, const TEntryFacts& facts) {
      const std::u16string text = Utf8ToUtf16(name);
      if (!facts.Folder && IsSnapshotFile(text)) files.emplace_back(facts.ModifiedNs, text);
    });
  } catch (const Exception&) {
    return;
  }
  if (files.size() <= kKeptSnapshots) return;
  // Pairs sort by modification time, then by name, both descending, so the newest files come first
  // and the ones from index kKeptSnapshots on are deleted.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a > b; });
  for (std::size_t i = kKeptSnapshots; i < files.size(); ++i)
    DeleteFileIfExists(IncludeTrailingPathDelimiter(folder) + files[i].second);
}

}  // namespace

std::u16string SnapshotCacheFolder() {
  const std::u16string cache = UserCacheFolder();
  if (cache.empty()) return {};
  // For example <cache>/<AppCompany>/<AppProduct>; the folder is not created here.
  return IncludeTrailingPathDelimiter(cache) + AppCompany + PathDelimiter() + AppProduct;
}

std::u16string SnapshotFileOf(const std::u16string& folder, const TSnapshotKey& key) {
  return IncludeTrailingPathDelimiter(folder) + std::u16string(kPrefix) +
         Hex(Fnv1a64(KeyText(key))) + std::u16string(kSuffix);
}

TLoadedSnapshot LoadLastSnapshot(const std::u16string& folder, const TSnapshotKey& key) {
  TLoadedSnapshot loaded;
  if (folder.empty()) {
    loaded.Problem = u"There is no cache folder for the snapshot of the last run";
    return loaded;
  }
  const std::u16string path = SnapshotFileOf(folder, key);
  // A missing file is the usual first start and gets its own wording rather than the read error.
  if (PathKind(path) == TPathKind::None) {
    loaded.Problem =
        u"No snapshot of an earlier run of this folder: changes made while stopped "
        u"are listed from the next start on";
    return loaded;
  }
  std::string bytes;
  try {
    bytes = ReadRegularFile(path, kMaxSnapshotBytes);
  } catch (const Exception& e) {
    loaded.Problem = u"The snapshot of the last run cannot be read: " + e.Message();
    return loaded;
  }
  auto snapshot = std::make_unique<TTreeSnapshot>();
  // Parse returns an empty text on success, otherwise the reason; the key text is passed so that a
  // file written for another key is refused.
  const std::u16string why = TTreeSnapshot::Parse(bytes, KeyText(key), *snapshot);
  if (!why.empty()) {
    loaded.Problem = u"The snapshot of the last run is ignored (" + why + u"): " + path;
    return loaded;
  }
  // The snapshot is only handed out after a clean parse, so a non-null Snapshot always comes with
  // an empty Problem.
  loaded.Snapshot = std::move(snapshot);
  return loaded;
}

std::u16string SaveSnapshot(const std::u16string& folder, const TSnapshotKey& key,
                            const TTreeSnapshot& snapshot) {
  if (folder.empty()) return u"There is no cache folder for the snapshot of this run";
  // The folders above it, each made when missing (the user's alone on Linux).
  for (std::size_t at = folder.find(PathDelimiter(), 1); at != std::u16string::npos;
       at = folder.find(PathDelimiter(), at + 1)) {
    const std::u16string part = folder.substr(0, at);
    if (!DirectoryExists(part)) CreateFolder(part);
  }
  if (!DirectoryExists(folder)) CreateFolder(folder);
  try {
    WriteFileAtomically(SnapshotFileOf(folder, key), snapshot.Serialize(KeyText(key)));
  } catch (const Exception& e) {
    return u"The snapshot of this run cannot be written: " + e.Message();
  }
  // Trimming only after a successful write keeps the set from shrinking when nothing new was
  // added.
  Trim(folder);
  return {};
}

}  // namespace fw
