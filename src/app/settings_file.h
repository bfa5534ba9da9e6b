// settings.ini: an INI file held in memory and written whole after every change.
//
//   <EF BB BF>[Settings]<CR LF>
//   Directory=C:\data\<CR LF>
//   <CR LF>
//
// UTF-8 with a byte-order mark, CR LF after every line, each section followed by an empty line.
// Sections and keys keep the order in which they first came into the store (read or stored);
// section and key names match without regard to case, values are kept and compared exactly.
// Sections, keys and other lines the program does not know survive a rewrite.
//
// Every change writes the file through a temporary file in the same folder that is renamed over
// the old one, so the file on disk is always one whole version of the store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The largest settings.ini that is read: a handful of keys, with room for what others add.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

class TSettingsFile {
 public:
  // An empty store for this file; nothing is written until a value is stored.
  explicit TSettingsFile(std::u16string fileName = {}) : fileName_(std::move(fileName)) {}

  // The store of the file. A missing file gives an empty store; a file that cannot be read (also
  // one that is not a regular file, never waited for, or is larger than kMaxSettingsFileBytes)
  // or is not UTF-8 text is deleted and the store starts empty (its settings take their
  // defaults).
  static TSettingsFile Load(const std::u16string& fileName);
  // The store of the file's bytes; nullopt when they are not UTF-8 text.
  static std::optional<TSettingsFile> Parse(std::string_view bytes, std::u16string fileName = {});

  const std::u16string& FileName() const { return fileName_; }

  std::optional<std::u16string> Value(std::u16string_view section, std::u16string_view name) const;
  std::u16string ReadString(std::u16string_view section, std::u16string_view name,
                            const std::u16string& fallback) const;

  // Stores the value and writes the whole store to the file. A line break cannot stand in an
  // INI line: the value is kept up to its first one. Throws EInOutError when the file cannot be
  // written; the value stays in the store all the same.
  void WriteString(std::u16string_view section, std::u16string_view name,
                   std::u16string_view value);
  // Several keys of one section changed at once and written in one go: a key with a value is
  // stored as WriteString stores it, one without is removed. Throws as WriteString does.
  struct TChange {
    std::u16string Name;
    std::optional<std::u16string> Value;
  };
  void WriteChanges(std::u16string_view section, const std::vector<TChange>& changes);
  // The names of the section's keys, in their order.
  std::vector<std::u16string> KeyNames(std::u16string_view section) const;

  // The file's bytes. Text that has no UTF-8 form (characters of names that were not UTF-8)
  // is written as U+FFFD, so the file can always be read back.
  std::string Text() const;

 private:
  struct TLine {
    std::u16string Name;   // a key's name; empty for a line that is not "name=value"
    std::u16string Value;  // a key's value, or the whole of another line
  };
  struct TSection {
    std::u16string Name;
    bool Header = true;  // false for the lines before the first section
    std::vector<TLine> Lines;
  };

  const TSection* FindSection(std::u16string_view name) const;
  // Stores or removes one key without writing the file.
  void Change(TSection& target, std::u16string_view name,
              const std::optional<std::u16string>& value);
  // The section's index; a new section at the end when there is none of that name.
  std::size_t SectionIndex(std::u16string_view name);

  std::u16string fileName_;
  std::vector<TSection> sections_;
};

}  // namespace fw
