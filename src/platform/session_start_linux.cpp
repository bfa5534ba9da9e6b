// Starting with the desktop session on Linux: a freedesktop autostart entry.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw {
namespace {

// A desktop entry is a few lines; a larger file is not ours.
constexpr std::size_t kMaxEntryBytes = std::size_t{64} * 1024;

[[noreturn]] void Fail(int code, const std::u16string& what) {
  throw EOSError(code, SystemErrorText(code) + u": " + what);
}

// The general escapes of a desktop-entry string value.
void AppendEscaped(std::u16string_view text, std::u16string& out) {
  for (const char16_t c : text) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\t':
        out += u"\\t";
        break;
      case u'\r':
        out += u"\\r";
        break;
      default:
        out += c;
    }
  }
}

// One argument of an Exec line: in double quotes, with the four characters that keep a meaning
// inside them backslash-escaped, and "%" doubled (it starts a field code anywhere).
void AppendQuotedArgument(std::u16string_view argument, std::u16string& out) {
  std::u16string quoted = u"\"";
  for (const char16_t c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    if (c == u'%') quoted += u'%';
    quoted += c;
  }
  quoted += u'"';
  // The general escapes apply to the whole value, after the quoting.
  AppendEscaped(quoted, out);
}

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
    s.remove_suffix(1);
  return s;
}

struct TEntry {
  std::u16string Exec;
  bool Hidden = false;
};

// The keys of the [Desktop Entry] group that tell whether the desktop starts the entry.
TEntry ReadEntry(const std::u16string& text) {
  TEntry entry;
  bool inGroup = false;
  for (const auto& line : SplitLines(text)) {
    const std::u16string_view trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == u'#') continue;
    if (trimmed.front() == u'[') {
      inGroup = trimmed == u"[Desktop Entry]";
      continue;
    }
    const std::size_t eq = trimmed.find(u'=');
    if (!inGroup || eq == std::u16string_view::npos) continue;
    const std::u16string_view key = TrimBlanks(trimmed.substr(0, eq));
    const std::u16string_view value = TrimBlanks(trimmed.substr(eq + 1));
    if (key == u"Exec" && entry.Exec.empty()) entry.Exec = value;
    if (key == u"Hidden") entry.Hidden = value == u"true";
  }
  return entry;
}

// Creates the missing folders of a path, readable by the user alone (XDG's rule for them).
void MakeFolders(const std::u16string& folder) {
  const std::string path = Utf16ToUtf8(folder);
  for (std::size_t pos = 0; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail(errno, Utf8ToUtf16(part));
  }
}

}  // namespace

std::u16string DefaultSessionStartLocation() {
  return IncludeTrailingPathDelimiter(UserConfigFolder()) + u"autostart";
}

std::u16string SessionStartEntryName(const std::u16string& name) {
  std::u16string file;
  bool gap = false;
  for (const char16_t c : name) {
    const bool keep =
        (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!keep) {
      gap = !file.empty();
      continue;
    }
    if (gap) file += u'-';
    gap = false;
    file += c;
  }
  return (file.empty() ? std::u16string(u"Foldwatch") : file) + u".desktop";
}

std::u16string TSessionStart::Where() const {
  return IncludeTrailingPathDelimiter(location_) + SessionStartEntryName(name_);
}

std::u16string TSessionStart::Read() const {
  const std::u16string path = Where();
  if (!FileExists(path)) return {};
  std::string bytes;
  try {
    bytes = ReadRegularFile(path, kMaxEntryBytes);
  } catch (const EInOutError&) {
    return {};  // an entry the desktop cannot read does not start anything either
  }
  const TEntry entry = ReadEntry(DecodeUtf8Text(bytes));
  return entry.Hidden ? std::u16string() : entry.Exec;
}

void TSessionStart::Write(const std::u16string& programFile) const {
  // A desktop entry is UTF-8 text: a path that is not cannot be written into it.
  if (!IsValidUtf8(Utf16ToUtf8(programFile))) {
    throw EOSError(EILSEQ,
                   u"The program's path is not UTF-8 text and cannot start with the "
                   u"session: " +
                       programFile);
  }
  std::u16string text = u"[Desktop Entry]\nType=Application\nName=";
  AppendEscaped(name_, text);
  text += u"\nExec=";
  AppendQuotedArgument(programFile, text);
  text += u" /auto\n";
  MakeFolders(location_);
  try {
    WriteFileAtomically(Where(), Utf16ToUtf8(text));
  } catch (const EInOutError& e) {
    throw EOSError(e.ErrorCode(), e.Message());
  }
}

void TSessionStart::Remove() const {
  const std::string path = Utf16ToUtf8(Where());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(errno, Where());
}

}  // namespace fw
