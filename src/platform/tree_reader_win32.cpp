#include <windows.h>

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/tree_reader.h"

namespace fw {
namespace {

std::uint64_t Ticks(FILETIME t) {
  return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// 100 ns ticks from 1601 to ns from 1970.
std::int64_t NsSince1970(FILETIME t) {
  return (static_cast<std::int64_t>(Ticks(t)) - 116444736000000000LL) * 100;
}

TEntryFacts FactsOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written,
                    FILETIME created) {
  TEntryFacts f;
  // A junction or a link to a folder is not descended into, as the system's own watch does not.
  f.Folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  f.Size = f.Folder ? 0 : (std::uint64_t{sizeHigh} << 32) | sizeLow;
  f.ModifiedNs = NsSince1970(written);
  f.Created = Ticks(created);
  return f;
}

}  // namespace

struct TTreeReader::TImpl {
  std::u16string root;  // with a trailing backslash
};

TTreeReader::TTreeReader(const std::u16string& root) : impl_(std::make_unique<TImpl>()) {
  impl_->root = root;
  if (impl_->root.empty() || impl_->root.back() != u'\\') impl_->root.push_back(u'\\');
  const DWORD attributes =
      ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(impl_->root.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    const auto code = attributes == INVALID_FILE_ATTRIBUTES
                          ? static_cast<std::int32_t>(::GetLastError())
                          : static_cast<std::int32_t>(ERROR_DIRECTORY);
    throw EOSError(code, SystemErrorText(code));
  }
}

TTreeReader::~TTreeReader() = default;

namespace {
std::u16string WindowsPath(const std::u16string& root, std::string_view relative) {
  std::u16string path = root + Utf8ToUtf16(relative);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}
}  // namespace

namespace {

using TEach = std::function<void(std::string_view name, const TEntryFacts& facts)>;

std::int64_t NsSince1970(LARGE_INTEGER t) {
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t.QuadPart & 0xFFFFFFFF);
  f.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t.QuadPart) >> 32);
  return NsSince1970(f);
}

enum class TListed { Done, Failed, Unsupported };

TEntryFacts FactsOf(const FILE_ID_BOTH_DIR_INFO& e, DWORD volume) {
  TEntryFacts f;
  f.Folder = (e.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (e.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  f.Size = f.Folder ? 0 : static_cast<std::uint64_t>(e.EndOfFile.QuadPart);
  f.ModifiedNs = NsSince1970(e.LastWriteTime);
  f.Device = volume;
  // NTFS keeps a sequence number in the id, so a deleted file's id is not the next
  // new file's. -1: the file system has no id of 64 bits for it (0 here: none).
  const auto id = static_cast<std::uint64_t>(e.FileId.QuadPart);
  f.FileId = id == ~std::uint64_t{0} ? 0 : id;
  // FAT and Wine (a bare inode number) give a deleted file's id to the next new file at once;
  // the creation time tells the two apart.
  f.Created = static_cast<std::uint64_t>(e.CreationTime.QuadPart);
  return f;
}

// The entries of one block that GetFileInformationByHandleEx filled, but "." and "..".
void EachInBlock(const unsigned char* bytes, DWORD volume, std::string& name, const TEach& each) {
  for (DWORD at = 0;;) {
    const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + at);
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(e->FileName),
                                   e->FileNameLength / sizeof(char16_t));
    if (wide != u"." && wide != u"..") {
      name.clear();
      AppendUtf16AsUtf8(wide, name);
      each(name, FactsOf(*e, volume));
    }
    if (e->NextEntryOffset == 0) break;
    at += e->NextEntryOffset;
  }
}

// The folder's entries with their file ids, read in large blocks from one handle of the folder.
// Unsupported: the file system does not give this information (some network shares).
TListed ListWithIds(const std::u16string& folder, const TEach& each) {
  HANDLE dir = ::CreateFileW(reinterpret_cast<const wchar_t*>(folder.c_str()), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) {
    return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND
               ? TListed::Failed
               : TListed::Unsupported;
  }
  const std::unique_ptr<void, decltype(&::CloseHandle)> closer(dir, &::CloseHandle);
  BY_HANDLE_FILE_INFORMATION self;
  if (!::GetFileInformationByHandle(dir, &self)) return TListed::Unsupported;
  constexpr DWORD kBlock = 64 * 1024;
  auto block = std::make_unique<std::uint64_t[]>(kBlock / sizeof(std::uint64_t));
  auto* const bytes = reinterpret_cast<unsigned char*>(block.get());
  std::string name;
  bool first = true;
  // A fresh handle starts at the folder's first entry; each call goes on from the last.
  while (::GetFileInformationByHandleEx(dir, FileIdBothDirectoryInfo, bytes, kBlock)) {
    first = false;
    EachInBlock(bytes, self.dwVolumeSerialNumber, name, each);
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_NO_MORE_FILES) return TListed::Done;
  return first && (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
                   code == ERROR_INVALID_FUNCTION)
             ? TListed::Unsupported
             : TListed::Failed;
}

}  // namespace

bool TTreeReader::List(std::string_view relative, const TEach& each) {
  std::u16string pattern = WindowsPath(impl_->root, relative);
  if (pattern.back() != u'\\') pattern.push_back(u'\\');
  switch (ListWithIds(pattern, each)) {
    case TListed::Done:
      return true;
    case TListed::Failed:
      return false;
    case TListed::Unsupported:
      break;  // listed by name, without ids
  }
  pattern.push_back(u'*');
  WIN32_FIND_DATAW data;
  HANDLE find =
      ::FindFirstFileExW(reinterpret_cast<const wchar_t*>(pattern.c_str()), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  std::string name;
  do {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(data.cFileName));
    if (wide == u"." || wide == u"..") continue;
    name.clear();
    AppendUtf16AsUtf8(wide, name);
    each(name, FactsOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                       data.ftLastWriteTime, data.ftCreationTime));
  } while (::FindNextFileW(find, &data));
  const bool ok = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  return ok;
}

bool TTreeReader::Stat(std::string_view relative, TEntryFacts& facts) {
  std::u16string path = WindowsPath(impl_->root, relative);
  if (path.size() > 3 && path.back() == u'\\') path.pop_back();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(reinterpret_cast<const wchar_t*>(path.c_str()), GetFileExInfoStandard,
                              &data)) {
    return false;
  }
  facts = FactsOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                  data.ftLastWriteTime, data.ftCreationTime);
  return true;
}

// The system's filter reports only the kinds of change asked for.
bool TTreeReader::AttributeStamp(std::string_view, std::uint32_t, std::uint32_t&) {
  return false;
}

// FindFirstFileExW and GetFileAttributesExW take full paths: nothing to hold.
void TTreeReader::Hold() {}
void TTreeReader::Release() {}

}  // namespace fw
