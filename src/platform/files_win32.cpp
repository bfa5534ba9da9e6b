/*
 * Implements the same file and folder functions with Win32 wide-character calls, passing each
 * UTF-16 path as wchar_t through W. Reads and appends open a handle and pass it through
 * RequireDiskFile, which closes and refuses anything that GetFileType does not report as a disk
 * file. Errors become EInOutError through ThrowIo with the GetLastError code, which each failing
 * branch reads before it closes the handle. Whole-file writes go to a new file beside the target,
 * made by CreateTempBeside, which is then flushed and moved over the target.
 */
#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {
namespace {

// On Windows wchar_t is 16 bits wide and holds UTF-16, so the text is passed as it is.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

[[noreturn]] void ThrowIo(DWORD code, const std::u16string& path) {
  throw EInOutError(static_cast<std::int32_t>(code),
                    SystemErrorText(static_cast<std::int32_t>(code)) + u": " + path);
}

// Refuses, and closes, a handle of something that is not a file on a disk (a pipe, a device).
void RequireDiskFile(HANDLE h, const std::u16string& path) {
  if (::GetFileType(h) == FILE_TYPE_DISK) return;
  ::CloseHandle(h);
  throw EInOutError(ERROR_BAD_FILE_TYPE, u"Not a regular file: " + path);
}

// An empty path counts as missing without asking the system.
DWORD Attributes(const std::u16string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(W(path));
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    // WriteFile takes a DWORD count, so each call gets at most 0x40000000 bytes; the loop goes on
    // after every partial write until nothing is left.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

char16_t PathDelimiter() {
  return u'\\';
}
bool IsPathDelimiter(char16_t c) {
  // Both slashes are accepted, though PathDelimiter gives the backslash.
  return c == u'\\' || c == u'/';
}

std::u16string ExtractFileDir(const std::u16string& path) {
  // Only '\' and ':' split the path here. Examples: "C:\a\b.txt" gives "C:\a", "C:\b.txt" gives
  // "C:\", "C:b" gives "C:", and "b.txt" gives an empty text.
  const std::size_t i = path.find_last_of(u"\\:");
  if (i == std::u16string::npos) return {};
  // A drive's root keeps its backslash ("C:\"), a bare drive its colon ("C:").
  if (path[i] == u':' || (i > 0 && path[i - 1] == u':') || i == 0) return path.substr(0, i + 1);
  return path.substr(0, i);
}

std::u16string IncludeTrailingPathDelimiter(const std::u16string& path) {
  return (!path.empty() && path.back() == u'\\') ? path : path + u"\\";
}

std::u16string ExpandFileName(const std::u16string& path) {
  const auto* in = reinterpret_cast<const wchar_t*>(path.c_str());
  // With a zero-length buffer, the call returns the size needed including the terminating zero,
  // and the second call returns the length without it (needed 12, n 11). An n of needed or more
  // means the answer grew between the calls; the path then comes back unchanged, as on any
  // failure.
  const DWORD needed = ::GetFullPathNameW(in, 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::u16string full(needed, u'\0');
  const DWORD n = ::GetFullPathNameW(in, needed, reinterpret_cast<wchar_t*>(full.data()), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  return full;
}

std::u16string ProgramFilePath() {
  // 32768 characters cover the longest path the system allows. The count returned excludes the
  // terminator, and 0 on failure leaves an empty text.
  std::u16string path(32768, u'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                       static_cast<DWORD>(path.size()));
  path.resize(n);
  return path;
}

std::u16string ProgramFolder() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(ProgramFilePath()));
}

std::u16string ProgramDataFolderOf(const std::u16string& programFolder) {
  // The data always lives beside the program on Windows (the package folder's layout).
  return IncludeTrailingPathDelimiter(programFolder);
}

std::u16string ProgramDataFolder() {
  return ProgramDataFolderOf(ProgramFolder());
}

std::u16string DefaultWatchFolder() {
  return u"C:\\";
}

std::u16string UserConfigFolder() {
  // SHGetFolderPathW needs a buffer of at least MAX_PATH characters; the zero-terminated result is
  // read up to that zero.
  wchar_t path[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return {};
  }
  return reinterpret_cast<const char16_t*>(path);
}

std::u16string UserCacheFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path))) {
    return {};
  }
  return reinterpret_cast<const char16_t*>(path);
}

bool FileExists(const std::u16string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::u16string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsAbsolutePath(const std::u16string& path) {
  // Two leading delimiters of either kind, as in "\\server\share", count as absolute.
  if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) return true;
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  // A drive letter needs a delimiter after the colon: "C:\x" is absolute, while "C:x", relative to
  // that drive's current folder, is not.
  return drive && path[1] == u':' && IsPathDelimiter(path[2]);
}

TPathKind PathKind(const std::u16string& path) {
  const DWORD a = Attributes(path);
  if (a == INVALID_FILE_ATTRIBUTES) return TPathKind::None;
  // Attributes alone cannot tell a device or a pipe, so Other is never returned here.
  return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TPathKind::Folder : TPathKind::File;
}

std::u16string FolderOfTypedText(const std::u16string& typed) {
  return TrimControlAndSpace(typed);
}

bool SameFolderText(std::u16string_view a, std::u16string_view b) {
  return SameTextAscii(a, b);
}

bool IsFolderWritable(const std::u16string& folder) {
  // CREATE_NEW below fails when chk.tmp is already there, and sharing mode 0 keeps others out
  // while the probe lives.
  const std::u16string probe = IncludeTrailingPathDelimiter(folder) + u"chk.tmp";
  // The file vanishes with its handle.
  HANDLE h = ::CreateFileW(W(probe), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

void CreateEmptyFile(const std::u16string& path) {
  // CREATE_ALWAYS cuts an existing file to zero length or creates a new one.
  HANDLE h = ::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowIo(::GetLastError(), path);
  if (!::CloseHandle(h)) ThrowIo(::GetLastError(), path);
}

void AppendToFile(const std::u16string& path, std::string_view bytes) {
  // OPEN_EXISTING leaves a missing file missing. Sharing only reads keeps other writers out until
  // the handle is closed.
  HANDLE h = ::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowIo(::GetLastError(), path);
  RequireDiskFile(h, path);
  LARGE_INTEGER zero{};
  // The position is moved to the end once and all bytes are written from there; the error code is
  // read before CloseHandle can change it.
  if (!::SetFilePointerEx(h, zero, nullptr, FILE_END) || !WriteAll(h, bytes)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    ThrowIo(code, path);
  }
  if (!::CloseHandle(h)) ThrowIo(::GetLastError(), path);
}

std::string ReadRegularFile(const std::u16string& path, std::size_t maxBytes) {
  // A folder is checked first so it gets its own text, since CreateFileW cannot open a folder
  // without FILE_FLAG_BACKUP_SEMANTICS.
  if (PathKind(path) == TPathKind::Folder) {
    throw EInOutError(ERROR_DIRECTORY, u"Is a folder: " + path);
  }
  // Sharing writes too lets the program read a file that another process still holds open for
  // writing.
  HANDLE h = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowIo(::GetLastError(), path);
  RequireDiskFile(h, path);
  std::string out;
  char buf[65536];
  // One byte more than allowed tells a file that is too large, also one that grows meanwhile.
  while (out.size() <= maxBytes) {
    // At most maxBytes + 1 bytes are read in total, so a single byte past the cap shows that the
    // file is too large.
    const std::size_t left = maxBytes + 1 - out.size();
    DWORD n = 0;
    if (!::ReadFile(h, buf, static_cast<DWORD>(left < sizeof buf ? left : sizeof buf), &n,
                    nullptr)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(h);
      ThrowIo(code, path);
    }
    // ReadFile reports the end of the file as a success with zero bytes.
    if (n == 0) break;
    out.append(buf, n);
  }
  ::CloseHandle(h);
  if (out.size() > maxBytes) {
    throw EInOutError(ERROR_FILE_TOO_LARGE,
                      u"Larger than " + Utf8ToUtf16(std::to_string(maxBytes)) + u" bytes: " + path);
  }
  return out;
}

namespace {
bool WriteAllPieces(HANDLE h, std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    if (!WriteAll(h, piece)) return false;
  }
  return true;
}

// A new temporary file beside `path`, never one that is there already (a file of the user's
// that happens to have the name is left alone).
HANDLE CreateTempBeside(const std::u16string& path, std::u16string& temp) {
  // Names are the path, ".tmp-", the process id and a counter: with pid 4242, "a.ini.tmp-4242-0",
  // then "-1" and so on.
  const std::u16string stem = path + u".tmp-" + IntToU16(::GetCurrentProcessId());
  for (int n = 0;; ++n) {
    temp = stem + u"-" + IntToU16(n);
    HANDLE h = ::CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    // Only ERROR_FILE_EXISTS moves on to the next number, up to n = 1000. Any other failure, or
    // the last try, returns the invalid handle with GetLastError still set for the caller.
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS || n >= 1000) return h;
  }
}

// One temporary file in the same folder, written, flushed and renamed over the old one.
void WriteAtomically(const std::u16string& path, std::span<const std::string_view> pieces) {
  std::u16string temp;
  HANDLE h = CreateTempBeside(path, temp);
  if (h == INVALID_HANDLE_VALUE) ThrowIo(::GetLastError(), path);
  // FlushFileBuffers puts the data on disk before the name is moved.
  if (!WriteAllPieces(h, pieces) || !::FlushFileBuffers(h)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(h);
    ::DeleteFileW(W(temp));
    ThrowIo(code, path);
  }
  ::CloseHandle(h);
  // MOVEFILE_REPLACE_EXISTING lets the temporary file take the target's place, and
  // MOVEFILE_WRITE_THROUGH returns only once the move is flushed; on failure the temporary file is
  // deleted.
  if (!::MoveFileExW(W(temp), W(path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    ::DeleteFileW(W(temp));
    ThrowIo(code, path);
  }
}

}  // namespace

void WriteFileAtomically(const std::u16string& path, std::string_view bytes) {
  WriteAtomically(path, std::span<const std::string_view>(&bytes, 1));
}

void WriteFileAtomically(const std::u16string& path, std::span<const std::string> pieces) {
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  WriteAtomically(path, views);
}

bool DeleteFileIfExists(const std::u16string& path) {
  // Any failure, not only a missing file, gives false.
  return ::DeleteFileW(W(path)) != 0;
}

bool CreateFolder(const std::u16string& path) {
  // Default security applies. An existing folder fails with ERROR_ALREADY_EXISTS and so gives
  // false.
  return ::CreateDirectoryW(W(path), nullptr) != 0;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW data;
  // The "*" pattern lists every entry; "." and ".." carry the folder attribute and are skipped
  // like other folders.
  HANDLE h = ::FindFirstFileW(W(IncludeTrailingPathDelimiter(folder) + u"*"), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.emplace_back(reinterpret_cast<const char16_t*>(data.cFileName));
    }
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return names;
}

TFolderPlace FolderPlaceOf(const std::u16string& path) {
  TFolderPlace place{path};
  // Opened for nothing but its facts: others may read, write and delete it meanwhile.
  HANDLE h = ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW cannot open a folder. Any failure leaves Known
  // false and Path as given.
  if (h == INVALID_HANDLE_VALUE) return place;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    place.Device = info.dwVolumeSerialNumber;
    // The 64-bit file index is joined from its two halves, with the high half in the upper 32
    // bits.
    place.FileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    place.Known = true;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                          FILE_NAME_NORMALIZED);
    // A buffer that is too small makes the call return the size it needs, so the buffer is grown
    // past that and asked once more.
    if (n >= final.size()) {
      final.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED);
    }
    // A result of 0, or one that still does not fit, keeps the given path while the place stays
    // Known.
    if (n > 0 && n < final.size()) {
      final.resize(n);
      // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
      if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        // substr(7) keeps "\server\share" from "\\?\UNC\server\share", and the added backslash
        // makes it "\\server\share".
        final = L"\\" + final.substr(7);
      } else if (final.rfind(L"\\\\?\\", 0) == 0) {
        final = final.substr(4);
      }
      // Each wchar_t unit is copied into a char16_t of the same value.
      place.Path.assign(final.begin(), final.end());
    }
  }
  ::CloseHandle(h);
  return place;
}

}  // namespace fw
