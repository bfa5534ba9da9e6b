// Files and folders as the program uses them. Paths are the program's UTF-16 text; on Linux
// they are turned back into the exact bytes they came from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// "\" on Windows, "/" on Linux.
char16_t PathDelimiter();
bool IsPathDelimiter(char16_t c);
// The folder part of a path: the text before its last delimiter (or, on Windows, ":"), a
// drive's or the file system's root keeping its delimiter ("C:\", "/").
std::u16string ExtractFileDir(const std::u16string& path);
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);
// The full path of `path`: a relative one is taken from the current folder, and "." and ".."
// are resolved as names (links are not followed). Windows: GetFullPathNameW.
std::u16string ExpandFileName(const std::u16string& path);

// The running program's file, and its folder with a trailing delimiter.
std::u16string ProgramFilePath();
std::u16string ProgramFolder();
// The folder of the program's data (the Languages folder, license.txt), with a trailing
// delimiter: the program's folder when "Languages" is beside the program file (Windows always,
// and every build folder). On Linux, a program installed as <prefix>/bin/foldwatch finds them
// in <prefix>/share/foldwatch/ when that folder exists.
std::u16string ProgramDataFolder();
// The same for a program file in `programFolder` (which ends with a delimiter).
std::u16string ProgramDataFolderOf(const std::u16string& programFolder);
// The user's home folder with a trailing delimiter (Linux), "C:\" (Windows).
std::u16string DefaultWatchFolder();
// The user's folder for the settings of programs, without a trailing delimiter: Windows, the
// roaming application-data folder (SHGetFolderPathW, CSIDL_APPDATA); Linux, $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config (the XDG base-directory rules). Empty when the
// system names none.
std::u16string UserConfigFolder();
// The user's folder for data that can be made again, without a trailing delimiter: Windows, the
// local application-data folder (CSIDL_LOCAL_APPDATA); Linux, $XDG_CACHE_HOME when it is an
// absolute path, else ~/.cache. Empty when the system names none.
std::u16string UserCacheFolder();

bool FileExists(const std::u16string& path);  // an existing file, not a folder
bool DirectoryExists(const std::u16string& path);
// Whether a path names its place from the root: "/..." on Linux; "C:\..." or "\\server\..." on
// Windows.
bool IsAbsolutePath(const std::u16string& path);

// What is at a path: nothing, a folder, a regular file, or something else (a device, a pipe, a
// socket; Windows tells these apart only when the file is opened).
enum class TPathKind { None, Folder, File, Other };
TPathKind PathKind(const std::u16string& path);

// The folder that a typed folder text names. Windows: the text without the characters up to
// code 32 at its ends (names cannot end in them). Linux, where a name may end in a blank or a
// line break: the text as typed when such a folder exists, else the text so trimmed.
std::u16string FolderOfTypedText(const std::u16string& typed);
// Whether two folder texts name the same folder by the system's rule for names: Windows
// compares the letters a-z without regard to case, Linux compares exactly.
bool SameFolderText(std::u16string_view a, std::u16string_view b);

// True when a new file can be created in the folder: "chk.tmp" is created exclusively there
// and removed again. Every failure, a leftover chk.tmp included, gives false.
bool IsFolderWritable(const std::u16string& folder);

// Creates the file or cuts it to zero length. Throws EInOutError.
void CreateEmptyFile(const std::u16string& path);
// Appends the bytes to an existing regular file (opened and closed for this call; others may
// read it meanwhile but not write). Throws EInOutError; a missing file is not created, and
// anything that is not a regular file (a pipe, a device) is refused without waiting for it:
// "Not a regular file: <path>".
void AppendToFile(const std::u16string& path, std::string_view bytes);

// The whole of a regular file of at most maxBytes: every file the program reads, whether the
// user names it or the program opens it by itself (settings, language files, its stores), so
// that a pipe, a device or a huge file in its place is an error rather than a wait. Throws
// EInOutError when it cannot be read, and with texts of its own for a folder ("Is a folder:
// <path>"), for anything else that is not a regular file, without waiting for it ("Not a regular
// file: <path>"), and for a larger file ("Larger than <maxBytes> bytes: <path>").
std::string ReadRegularFile(const std::u16string& path, std::size_t maxBytes);
// Writes the file as a whole: into a temporary file in the same folder, then renamed over the
// old one, so that a failure never leaves half a file. Throws EInOutError.
void WriteFileAtomically(const std::u16string& path, std::string_view bytes);
// The same for a file given in pieces, written one after the other (a large export need not
// be one block of memory).
void WriteFileAtomically(const std::u16string& path, std::span<const std::string> pieces);
// Deletes a file; false when it did not exist or could not be deleted.
bool DeleteFileIfExists(const std::u16string& path);
// Creates one folder (its parent must exist; on Linux readable by the user alone, as
// configuration folders should be). False when it could not be created, also when it exists.
bool CreateFolder(const std::u16string& path);

// Names (without folder) of the files (not folders) in a folder, in the order the system lists
// them; empty when the folder cannot be read.
std::vector<std::u16string> ListFiles(const std::u16string& folder);

// Where a folder is, whatever name it is reached by: its path with every link resolved, and its
// identity (the same folder also through a bind mount, whose path differs). Linux: realpath and
// the device and inode number; Windows: GetFinalPathNameByHandleW and the volume's serial number
// with the file index. Known is false when the folder cannot be opened (the path is then the one
// given).
struct TFolderPlace {
  std::u16string Path;
  std::uint64_t Device = 0;
  std::uint64_t FileId = 0;
  bool Known = false;
  bool SameFolder(const TFolderPlace& other) const {
    return Known && other.Known && Device == other.Device && FileId == other.FileId;
  }
};
TFolderPlace FolderPlaceOf(const std::u16string& path);

}  // namespace fw
