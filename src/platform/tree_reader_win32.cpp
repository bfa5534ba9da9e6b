#include <windows.h>

#include <string>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/tree_reader.h"

namespace fw {
namespace {

// 100 ns ticks from 1601 to ns from 1970.
std::int64_t NsSince1970(FILETIME t) {
  const std::uint64_t ticks = (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100;
}

TEntryFacts FactsOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written) {
  TEntryFacts f;
  // A junction or a link to a folder is not descended into, as the system's own watch does not.
  f.Folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  f.Size = f.Folder ? 0 : (std::uint64_t{sizeHigh} << 32) | sizeLow;
  f.ModifiedNs = NsSince1970(written);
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

bool TTreeReader::List(
    std::string_view relative,
    const std::function<void(std::string_view name, const TEntryFacts& facts)>& each) {
  std::u16string pattern = WindowsPath(impl_->root, relative);
  if (pattern.back() != u'\\') pattern.push_back(u'\\');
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
                       data.ftLastWriteTime));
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
  facts =
      FactsOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  return true;
}

// FindFirstFileExW and GetFileAttributesExW take full paths: nothing to hold.
void TTreeReader::Hold() {}
void TTreeReader::Release() {}

}  // namespace fw
