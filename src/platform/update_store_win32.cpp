// The update store in the registry.
#include <windows.h>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/update_store.h"

namespace fw {
namespace {

// Reinterprets the UTF-16 buffer as wchar_t, which is 16 bits on Windows; the pointer is valid
// only while s lives.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Turns a registry status code into an EOSError that carries the code and its system text.
[[noreturn]] void Fail(LONG code) {
  throw EOSError(static_cast<std::int32_t>(code), SystemErrorText(static_cast<std::int32_t>(code)));
}

// Closes the sub-key on scope exit, so the early returns and throws in ReadString and WriteString
// release it.
struct TKey {
  HKEY h = nullptr;
  ~TKey() {
    if (h != nullptr) ::RegCloseKey(h);
  }
};

}  // namespace

struct TUpdateStore::Native {
  HKEY key = nullptr;
};

// Opens the location under HKEY_CURRENT_USER, creating it when absent; every read and write below
// works beneath this key.
TUpdateStore::TUpdateStore(const std::u16string& location) : native_(std::make_unique<Native>()) {
  const LONG rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, W(location), 0, nullptr, 0,
                                    KEY_READ | KEY_WRITE, nullptr, &native_->key, nullptr);
  if (rc != ERROR_SUCCESS) Fail(rc);
}

TUpdateStore::~TUpdateStore() {
  if (native_->key != nullptr) ::RegCloseKey(native_->key);
}

std::optional<std::u16string> TUpdateStore::ReadString(const std::u16string& section,
                                                       const std::u16string& name) {
  TKey sub;
  LONG rc = ::RegOpenKeyExW(native_->key, W(section), 0, KEY_READ, &sub.h);
  // A missing section reads as no value rather than as an error.
  if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (rc != ERROR_SUCCESS) Fail(rc);
  DWORD type = 0, size = 0;
  // This first query passes no buffer: it only learns the value's type and byte size.
  rc = ::RegQueryValueExW(sub.h, W(name), nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (rc != ERROR_SUCCESS) Fail(rc);
  if (type != REG_SZ && type != REG_EXPAND_SZ)
    throw Exception(u"Invalid data type for '" + name + u"'");
  // One zeroed unit beyond the reported size ends the text even when the stored value lacks a
  // terminator; for example, 10 bytes gives 6 units.
  std::u16string text(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<DWORD>(text.size() * sizeof(char16_t));
  rc = ::RegQueryValueExW(sub.h, W(name), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                          &size);
  if (rc != ERROR_SUCCESS) Fail(rc);
  // The second query has set size to the bytes it actually wrote.
  text.resize(size / sizeof(char16_t));
  // The stored text ends at its first zero.
  if (const auto zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  return text;
}

void TUpdateStore::WriteString(const std::u16string& section, const std::u16string& name,
                               const std::u16string& value) {
  TKey sub;
  LONG rc = ::RegCreateKeyExW(native_->key, W(section), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &sub.h, nullptr);
  if (rc != ERROR_SUCCESS) Fail(rc);
  rc = ::RegSetValueExW(sub.h, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  if (rc != ERROR_SUCCESS) Fail(rc);
}

std::u16string UpdateStoreLocation(const std::u16string& company, const std::u16string& product) {
  // For example, company A and product B give Software\A\B.
  return u"Software\\" + company + u"\\" + product;
}

// Returns false on any failure, including a key that does not exist.
bool DeleteUpdateStore(const std::u16string& location) {
  // With a subkey name, the key itself goes too.
  return ::RegDeleteTreeW(HKEY_CURRENT_USER, W(location)) == ERROR_SUCCESS;
}

}  // namespace fw
