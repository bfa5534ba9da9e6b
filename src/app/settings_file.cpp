/*
 * Keeps an INI-style settings file in memory as sections of lines and writes it back whole after
 * every change. Parse stores key lines as a name and a value and every other line verbatim, so
 * comments and unknown lines survive a rewrite. Lookups match names with SameTextAscii and take
 * the first match. WriteString and WriteChanges edit the sections, then Text serializes them for
 * WriteFileAtomically.
 */
#include "app/settings_file.h"

#include <algorithm>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/text_decoding.h"

namespace fw {
namespace {

// Written at the start of every Text and skipped by Parse when present.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only spaces and tabs are removed; other whitespace stays part of a name or header.
std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t'))
    s.remove_suffix(1);
  return s;
}

// Appends text as UTF-8, a surrogate without its partner (a byte of a name that was not
// UTF-8) as U+FFFD: the file must stay UTF-8, or the next start would throw it away.
void AppendAsValidUtf8(std::u16string_view text, std::string& out) {
  // Example: a lone 0xD800 followed by a becomes U+FFFD, a; a high-low pair stays and is skipped
  // as one unit.
  std::u16string clean(text);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char16_t c = clean[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
      ++i;  // a pair
    } else if (high || low) {
      clean[i] = 0xFFFD;
    }
  }
  AppendUtf16AsUtf8(clean, out);
}

}  // namespace

// Only sections with a header are searched, so the headerless section holding lines before the
// first header is never found by name.
const TSettingsFile::TSection* TSettingsFile::FindSection(std::u16string_view name) const {
  for (const auto& section : sections_) {
    if (section.Header && SameTextAscii(section.Name, name)) return &section;
  }
  return nullptr;
}

std::size_t TSettingsFile::SectionIndex(std::u16string_view name) {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].Header && SameTextAscii(sections_[i].Name, name)) return i;
  }
  // Pushing may reallocate sections_, so callers take a reference into it only after this returns.
  sections_.push_back({std::u16string(name), true, {}});
  return sections_.size() - 1;
}

std::optional<TSettingsFile> TSettingsFile::Parse(std::string_view bytes, std::u16string fileName) {
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  if (!IsValidUtf8(bytes)) return std::nullopt;
  TSettingsFile store(std::move(fileName));
  // An index, not a pointer: a new section may move the others.
  std::optional<std::size_t> current;
  for (const auto& line : SplitLines(Utf8ToUtf16(bytes))) {
    const std::u16string_view trimmed = TrimBlanks(line);
    if (trimmed.empty()) continue;  // the empty lines between sections are written anew
    if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']') {
      // A repeated header resolves to the existing section, so its later lines join the first one.
      current = store.SectionIndex(TrimBlanks(trimmed.substr(1, trimmed.size() - 2)));
      continue;
    }
    if (!current) {
      // Lines before the first section stay before it.
      store.sections_.push_back({u"", false, {}});
      current = store.sections_.size() - 1;
    }
    auto& lines = store.sections_[*current].Lines;
    // The name is cut from the untrimmed line at the first '=', and the value keeps everything
    // after it as is: "  Key = v" gives the name Key and the value " v".
    const std::size_t eq = line.find(u'=');
    const std::u16string_view name = eq == std::u16string::npos
                                         ? std::u16string_view()
                                         : TrimBlanks(std::u16string_view(line).substr(0, eq));
    // Lines with no name before an '=', and ';' comments even when they hold one, get an empty
    // name and the whole line as their value; Text writes that value back alone.
    if (name.empty() || trimmed.front() == u';') {
      lines.push_back({u"", line});  // a comment or another line: kept as it is
    } else {
      lines.push_back({std::u16string(name), line.substr(eq + 1)});
    }
  }
  return store;
}

TSettingsFile TSettingsFile::Load(const std::u16string& fileName) {
  // A missing file gives an empty store that keeps the name, so the first write creates the file.
  if (!FileExists(fileName)) return TSettingsFile(fileName);
  std::optional<TSettingsFile> store;
  try {
    store = Parse(ReadRegularFile(fileName, kMaxSettingsFileBytes), fileName);
  } catch (const EInOutError&) {
    store.reset();
  }
  // A read that throws EInOutError, or content that is not UTF-8, leads to the file being deleted
  // and an empty store.
  if (!store) {
    DeleteFileIfExists(fileName);
    return TSettingsFile(fileName);
  }
  return std::move(*store);
}

std::optional<std::u16string> TSettingsFile::Value(std::u16string_view section,
                                                   std::u16string_view name) const {
  const TSection* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const auto& line : found->Lines) {
    // Verbatim lines have empty names and are skipped; with duplicate keys the first one wins.
    if (!line.Name.empty() && SameTextAscii(line.Name, name)) return line.Value;
  }
  return std::nullopt;
}

std::u16string TSettingsFile::ReadString(std::u16string_view section, std::u16string_view name,
                                         const std::u16string& fallback) const {
  return Value(section, name).value_or(fallback);
}

void TSettingsFile::Change(TSection& target, std::u16string_view name,
                           const std::optional<std::u16string>& value) {
  auto& lines = target.Lines;
  const auto found = std::find_if(lines.begin(), lines.end(), [name](const TLine& line) {
    return !line.Name.empty() && SameTextAscii(line.Name, name);
  });
  // Removal deletes only the first matching line.
  if (!value) {
    if (found != lines.end()) lines.erase(found);
    return;
  }
  // A line break cannot stand in an INI line.
  const std::u16string_view kept =
      std::u16string_view(*value).substr(0, value->find_first_of(u"\r\n"));
  if (found != lines.end()) {
    found->Value = kept;
  } else {
    lines.push_back({std::u16string(name), std::u16string(kept)});
  }
}

void TSettingsFile::WriteString(std::u16string_view section, std::u16string_view name,
                                std::u16string_view value) {
  Change(sections_[SectionIndex(section)], name, std::u16string(value));
  // Every call rewrites the whole file; WriteChanges groups several edits into one write.
  WriteFileAtomically(fileName_, Text());
}

void TSettingsFile::WriteChanges(std::u16string_view section, const std::vector<TChange>& changes) {
  TSection& target = sections_[SectionIndex(section)];
  for (const auto& change : changes)
    Change(target, change.Name, change.Value);
  WriteFileAtomically(fileName_, Text());
}

std::vector<std::u16string> TSettingsFile::KeyNames(std::u16string_view section) const {
  std::vector<std::u16string> names;
  if (const TSection* found = FindSection(section)) {
    for (const auto& line : found->Lines) {
      if (!line.Name.empty()) names.push_back(line.Name);
    }
  }
  return names;
}

std::string TSettingsFile::Text() const {
  std::string out(kByteOrderMark);
  for (const auto& section : sections_) {
    if (section.Header) {
      out += '[';
      AppendAsValidUtf8(section.Name, out);
      out += "]\r\n";
    }
    for (const auto& line : section.Lines) {
      if (!line.Name.empty()) {
        AppendAsValidUtf8(line.Name, out);
        out += '=';
      }
      AppendAsValidUtf8(line.Value, out);
      out += "\r\n";
    }
    // An empty line follows every section, the last included; Parse skips empty lines, so rewrites
    // do not pile them up.
    out += "\r\n";
  }
  return out;
}

}  // namespace fw
