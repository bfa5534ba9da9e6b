// The per-user store of the update check: sections of named text values, kept from run to run.
//
// Windows: a key below HKEY_CURRENT_USER; each section is a subkey, each value a REG_SZ.
// Linux: an INI file ("[Section]", "Name=Value" lines, UTF-8) in the user's configuration
// folder, rewritten whole through a temporary file.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace fw {

class TUpdateStore {
 public:
  // Opens the store, creating it when missing (with read and write access). Throws EOSError
  // when it can neither be opened nor created.
  explicit TUpdateStore(const std::u16string& location);
  ~TUpdateStore();
  TUpdateStore(const TUpdateStore&) = delete;
  TUpdateStore& operator=(const TUpdateStore&) = delete;

  // The value; nullopt when it is missing. Throws Exception when it exists but cannot be read
  // as text.
  std::optional<std::u16string> ReadString(const std::u16string& section,
                                           const std::u16string& name);
  // Throws Exception when the value cannot be written.
  void WriteString(const std::u16string& section, const std::u16string& name,
                   const std::u16string& value);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Where the program's store lies: Windows, the key path "Software\<company>\<product>" below
// HKEY_CURRENT_USER; Linux, "<company>/<product>/update-check.ini" in $XDG_CONFIG_HOME
// (~/.config when unset).
std::u16string UpdateStoreLocation(const std::u16string& company, const std::u16string& product);

// Removes the store with everything in it; false when there was none.
bool DeleteUpdateStore(const std::u16string& location);

}  // namespace fw
