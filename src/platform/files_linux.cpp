/*
 * Implements the file and folder functions on Linux with POSIX calls, turning each UTF-16 path
 * into UTF-8 bytes through Native before the system sees it. Reads and appends open with
 * O_NONBLOCK and pass through RequireRegular, which checks the opened descriptor with fstat, so a
 * pipe or device is refused rather than waited on. Errors become EInOutError through ThrowIo,
 * which pairs the errno text with the path, and each failing branch closes its descriptor first.
 * Whole-file writes go to an mkstemp file beside the target, which is synced and then renamed over
 * it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/posix_io.h"
#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {
namespace {

std::string Native(const std::u16string& path) {
  return Utf16ToUtf8(path);
}

// The message is the system's text for the code, a colon and the path; the code itself travels in
// the exception.
[[noreturn]] void ThrowIo(int code, const std::u16string& path) {
  throw EInOutError(code, SystemErrorText(code) + u": " + path);
}

// Callers pass -1 when the open itself failed, so there is nothing to close; a folder gets EISDIR
// and its own text, everything else EINVAL.
[[noreturn]] void ThrowNotRegular(int fd, const std::u16string& path, bool folder) {
  if (fd >= 0) ::close(fd);
  throw EInOutError(folder ? EISDIR : EINVAL,
                    (folder ? u"Is a folder: " : u"Not a regular file: ") + path);
}

// Refuses what is not a regular file, closing it.
void RequireRegular(int fd, const std::u16string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close can overwrite it.
    const int code = errno;
    ::close(fd);
    ThrowIo(code, path);
  }
  // ThrowNotRegular closes fd and tells a folder apart from other kinds.
  if (!S_ISREG(st.st_mode)) ThrowNotRegular(fd, path, S_ISDIR(st.st_mode));
}

}  // namespace

char16_t PathDelimiter() {
  return u'/';
}
bool IsPathDelimiter(char16_t c) {
  return c == u'/';
}

// Examples: "/a/b" gives "/a", "/a" gives the root "/", and "b.txt", with no slash, gives an empty
// text.
std::u16string ExtractFileDir(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}

std::u16string IncludeTrailingPathDelimiter(const std::u16string& path) {
  return (!path.empty() && path.back() == u'/') ? path : path + u"/";
}

std::u16string ExpandFileName(const std::u16string& path) {
  std::string bytes = Utf16ToUtf8(path);
  // A relative path, the empty one included, is put after the current folder; when getcwd fails,
  // the path comes back as given.
  if (bytes.empty() || bytes.front() != '/') {
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(std::strlen(cwd.c_str()));
    bytes = cwd + "/" + bytes;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  // The loop runs once past the last slash so the final name is taken. Empty names from doubled or
  // trailing slashes are dropped, as is ".", and ".." removes the name before it but never climbs
  // above the root. Example: cwd "/home/u" and "x/../y/" give "/home/u/y".
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('/', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string name = bytes.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  std::string full;
  for (const auto& name : names)
    full += "/" + name;
  // No names left, as for "/..", means the root.
  return Utf8ToUtf16(full.empty() ? "/" : full);
}

std::u16string ProgramFilePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so only its n bytes are taken; a failure gives an empty
  // text.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? Utf8ToUtf16(std::string_view(buf, static_cast<std::size_t>(n))) : u"";
}

std::u16string ProgramFolder() {
  return IncludeTrailingPathDelimiter(ExtractFileDir(ProgramFilePath()));
}

std::u16string ProgramDataFolderOf(const std::u16string& programFolder) {
  std::u16string beside = IncludeTrailingPathDelimiter(programFolder);
  // A build folder keeps Languages beside the program, and that layout is checked first.
  if (DirectoryExists(beside + u"Languages")) return beside;
  // The Debian package's layout: /usr/bin/foldwatch, /usr/share/foldwatch/Languages. Taken
  // relative to the program, so that a copy installed under another prefix finds its own.
  const std::u16string bin = beside.size() > 1 ? beside.substr(0, beside.size() - 1) : beside;
  const std::u16string installed =
      IncludeTrailingPathDelimiter(ExtractFileDir(bin)) + u"share/foldwatch/";
  // When neither folder exists, the folder beside the program is still returned.
  return DirectoryExists(installed) ? installed : beside;
}

std::u16string ProgramDataFolder() {
  return ProgramDataFolderOf(ProgramFolder());
}

std::u16string DefaultWatchFolder() {
  const char* home = ::getenv("HOME");
  // An unset or empty HOME falls back to the user's password-database entry; when that also gives
  // nothing, the root is used.
  if (home == nullptr || *home == 0) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return IncludeTrailingPathDelimiter(Utf8ToUtf16(home != nullptr && *home ? home : "/"));
}

std::u16string UserConfigFolder() {
  // Only an absolute path counts, as the XDG rules say.
  const char* config = ::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored. The home folder already ends in a slash, so "/home/u/"
  // gives "/home/u/.config".
  if (config != nullptr && config[0] == '/') return Utf8ToUtf16(config);
  return DefaultWatchFolder() + u".config";
}

std::u16string UserCacheFolder() {
  const char* cache = ::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return Utf8ToUtf16(cache);
  return DefaultWatchFolder() + u".cache";
}

bool FileExists(const std::u16string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder, and a pipe or device counts as a
  // file here; an empty path is false without a system call.
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::u16string& path) {
  struct stat st;
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsAbsolutePath(const std::u16string& path) {
  return !path.empty() && path[0] == u'/';
}

TPathKind PathKind(const std::u16string& path) {
  struct stat st;
  if (path.empty() || ::stat(Native(path).c_str(), &st) != 0) return TPathKind::None;
  if (S_ISDIR(st.st_mode)) return TPathKind::Folder;
  // Unlike FileExists, anything that is neither a regular file nor a folder is reported as Other.
  return S_ISREG(st.st_mode) ? TPathKind::File : TPathKind::Other;
}

std::u16string FolderOfTypedText(const std::u16string& typed) {
  // The text exactly as typed wins when it names an existing folder, so a blank that is really
  // part of a name survives.
  return DirectoryExists(typed) ? typed : TrimControlAndSpace(typed);
}

bool SameFolderText(std::u16string_view a, std::u16string_view b) {
  return a == b;
}

bool IsFolderWritable(const std::u16string& folder) {
  const std::string probe = Native(IncludeTrailingPathDelimiter(folder) + u"chk.tmp");
  // O_EXCL makes a leftover chk.tmp fail the open, and mode 0600 keeps the probe private while it
  // exists.
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::unlink(probe.c_str());
  ::close(fd);
  return true;
}

void CreateEmptyFile(const std::u16string& path) {
  // Mode 0666 is narrowed by the process umask, and O_TRUNC empties an existing file; when close
  // fails, its errno is reported.
  const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || ::close(fd) != 0) ThrowIo(errno, path);
}

void AppendToFile(const std::u16string& path, std::string_view bytes) {
  // Without waiting: a pipe without a reader would block the open for good.
  const int fd = ::open(Native(path).c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
  // POSIX gives ENXIO when a FIFO without a reader is opened for writing without blocking, so this
  // is reported as not a regular file.
  if (fd < 0 && errno == ENXIO) ThrowNotRegular(-1, path, false);  // a pipe or a device
  if (fd < 0) ThrowIo(errno, path);
  RequireRegular(fd, path);
  if (!posix::WriteAll(fd, bytes)) {
    const int code = errno;
    ::close(fd);
    ThrowIo(code, path);
  }
  if (::close(fd) != 0) ThrowIo(errno, path);
}

std::string ReadRegularFile(const std::u16string& path, std::size_t maxBytes) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; RequireRegular then refuses
  // it.
  const int fd = ::open(Native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowIo(errno, path);
  RequireRegular(fd, path);
  std::string out;
  char buf[65536];
  // One byte more than allowed tells a file that is too large, also one that grows meanwhile.
  while (out.size() <= maxBytes) {
    // At most maxBytes + 1 bytes are read in total. Example: with maxBytes 10, an 11-byte file
    // yields 11 bytes, ends the loop and throws EFBIG.
    const std::size_t left = maxBytes + 1 - out.size();
    const std::size_t want = left < sizeof buf ? left : sizeof buf;
    const ssize_t n = ::read(fd, buf, want);
    // A read cut short by a signal is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      ThrowIo(code, path);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (out.size() > maxBytes) {
    throw EInOutError(EFBIG,
                      u"Larger than " + Utf8ToUtf16(std::to_string(maxBytes)) + u" bytes: " + path);
  }
  return out;
}

namespace {
bool WriteAllPieces(int fd, std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    if (!posix::WriteAll(fd, piece)) return false;
  }
  return true;
}

// One temporary file in the same folder, written, flushed and renamed over the old one.
void WriteAtomically(const std::u16string& path, std::span<const std::string_view> pieces) {
  const std::string target = Native(path);
  std::string temp = target + ".tmp-XXXXXX";
  // mkstemp replaces the six X's and creates the file exclusively with mode 0600, so an existing
  // file of that name is never touched.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) ThrowIo(errno, path);
  struct stat old;
  // The new file takes the old file's permission bits, setuid, setgid and sticky included, or 0644
  // when there is no old file.
  const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  // fsync puts the data on disk before the name is switched to it; any failure removes the
  // temporary file and reports the errno saved first.
  if (::fchmod(fd, mode) != 0 || !WriteAllPieces(fd, pieces) || ::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    ThrowIo(code, path);
  }
  // rename within one folder replaces the target in one step, so readers see either the old file
  // or the whole new one.
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    ThrowIo(code, path);
  }
}

}  // namespace

void WriteFileAtomically(const std::u16string& path, std::string_view bytes) {
  WriteAtomically(path, std::span<const std::string_view>(&bytes, 1));
}

void WriteFileAtomically(const std::u16string& path, std::span<const std::string> pieces) {
  // The views point into the caller's strings, which outlive this call.
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  WriteAtomically(path, views);
}

bool DeleteFileIfExists(const std::u16string& path) {
  // Any failure, not only a missing file, gives false.
  return ::unlink(Native(path).c_str()) == 0;
}

bool CreateFolder(const std::u16string& path) {
  // An existing path fails with EEXIST and so gives false; umask can narrow 0700 further.
  return ::mkdir(Native(path).c_str(), 0700) == 0;
}

std::vector<std::u16string> ListFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  const std::string base = Native(IncludeTrailingPathDelimiter(folder));
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    // Some file systems report DT_UNKNOWN, and a link must be followed to see what it points to,
    // so stat decides in those cases. A link to a folder is left out, while a dangling link is
    // listed.
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDir = ::stat((base + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.push_back(Utf8ToUtf16(e->d_name));
  }
  ::closedir(dir);
  return names;
}

TFolderPlace FolderPlaceOf(const std::u16string& path) {
  TFolderPlace place{path};
  struct stat st {};
  // A missing path, or one that is not a folder, leaves Known false and Path as given.
  if (::stat(Native(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return place;
  place.Device = st.st_dev;
  place.FileId = st.st_ino;
  place.Known = true;
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): realpath's result is the caller's to free
  if (char* resolved = ::realpath(Native(path).c_str(), nullptr)) {
    // realpath allocates its result when given nullptr; when it fails, the place stays Known with
    // the given path.
    place.Path = Utf8ToUtf16(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  return place;
}

}  // namespace fw
