// The update store as an INI file in the user's configuration folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/update_store.h"

namespace fw {
namespace {

// A handful of values; a larger file is not the store.
constexpr std::size_t kMaxStoreBytes = std::size_t{64} * 1024;

[[noreturn]] void Fail(int code, const std::u16string& path) {
  throw EOSError(code, SystemErrorText(code) + u": " + path);
}

// Creates the folders of a path that are missing, readable by the user alone.
void MakeFolders(const std::string& folder) {
  for (std::size_t pos = 1; pos != std::string::npos;) {
    pos = folder.find('/', pos + 1);
    const std::string part = folder.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail(errno, Utf8ToUtf16(part));
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return SameTextAscii(Utf8ToUtf16(a), Utf8ToUtf16(b));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::string_view all(text);
  if (all.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool IsSection(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = Trim(line.substr(1, line.size() - 2));
  return true;
}

// The line's name when it is "name=value".
bool IsValueOf(std::string_view line, std::string_view name, std::string_view* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || !SameName(Trim(line.substr(0, eq)), name)) return false;
  *value = line.substr(eq + 1);
  return true;
}

// Replaces the name's line in the section, or adds it after the section's last line (and the
// section at the end when there is none).
void PutEntry(std::vector<std::string>& lines, std::string_view section, std::string_view name,
              const std::string& entry) {
  bool inSection = false;
  std::size_t sectionEnd = std::string::npos;  // after the last line of the wanted section
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view sectionName, old;
    if (IsSection(lines[i], &sectionName)) {
      inSection = SameName(sectionName, section);
      if (inSection) sectionEnd = i + 1;
    } else if (inSection && IsValueOf(lines[i], name, &old)) {
      lines[i] = entry;
      return;
    } else if (inSection && !Trim(lines[i]).empty()) {
      sectionEnd = i + 1;
    }
  }
  if (sectionEnd == std::string::npos) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(entry);
  } else {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
  }
}

}  // namespace

struct TUpdateStore::Native {
  std::u16string path;

  std::vector<std::string> Load() const {
    if (!FileExists(path)) return {};
    try {
      return Lines(ReadRegularFile(path, kMaxStoreBytes));
    } catch (const EInOutError& e) {
      throw EOSError(e.ErrorCode(), e.Message());
    }
  }
};

TUpdateStore::TUpdateStore(const std::u16string& location) : native_(std::make_unique<Native>()) {
  native_->path = location;
  const std::string path = Utf16ToUtf8(location);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  // Created when missing, for the user alone; an existing file must be readable and writable,
  // and a regular file: a pipe or a device in its place is not waited for.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) Fail(errno, location);
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) throw EOSError(EINVAL, u"Not a regular file: " + location);
}

TUpdateStore::~TUpdateStore() = default;

std::optional<std::u16string> TUpdateStore::ReadString(const std::u16string& section,
                                                       const std::u16string& name) {
  const std::string wantedSection = Utf16ToUtf8(section), wantedName = Utf16ToUtf8(name);
  bool inSection = false;
  for (const std::string& line : native_->Load()) {
    std::string_view sectionName, value;
    if (IsSection(line, &sectionName)) {
      inSection = SameName(sectionName, wantedSection);
    } else if (inSection && IsValueOf(line, wantedName, &value)) {
      if (!IsValidUtf8(value)) throw Exception(u"Invalid text for '" + name + u"'");
      return Utf8ToUtf16(value);
    }
  }
  return std::nullopt;
}

void TUpdateStore::WriteString(const std::u16string& section, const std::u16string& name,
                               const std::u16string& value) {
  const std::string wantedSection = Utf16ToUtf8(section), wantedName = Utf16ToUtf8(name);
  std::string encoded = Utf16ToUtf8(value);
  // A line break would end the value early.
  for (char& c : encoded) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::vector<std::string> lines = native_->Load();
  PutEntry(lines, wantedSection, wantedName, wantedName + "=" + encoded);
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  try {
    WriteFileAtomically(native_->path, text);
  } catch (const EInOutError& e) {
    throw EOSError(e.ErrorCode(), e.Message());
  }
}

std::u16string UpdateStoreLocation(const std::u16string& company, const std::u16string& product) {
  return IncludeTrailingPathDelimiter(UserConfigFolder()) + company + u"/" + product +
         u"/update-check.ini";
}

bool DeleteUpdateStore(const std::u16string& location) {
  return DeleteFileIfExists(location);
}

}  // namespace fw
