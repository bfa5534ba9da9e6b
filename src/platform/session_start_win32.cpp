// Starting with the desktop session on Windows: a value of the Run key of the current user.
#include <windows.h>

#include <vector>

#include "platform/error.h"
#include "platform/session_start.h"
#include "platform/sys_error.h"

namespace fw {
namespace {

const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Owns one HKEY and closes it when it goes out of scope, so every early return and throw releases
// the key; Out() gives the Reg* open and create calls somewhere to write it.
class TKey {
 public:
  ~TKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::u16string DefaultSessionStartLocation() {
  return u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}

std::u16string SessionStartEntryName(const std::u16string& name) {
  return name;
}

std::u16string TSessionStart::Where() const {
  // Gives the full registry path, for example "HKEY_CURRENT_USER\Software\...\Run\App", which the
  // errors of Write and Remove include.
  return u"HKEY_CURRENT_USER\\" + location_ + u"\\" + name_;
}

// Returns an empty string when the key or value is missing, is not a string type, holds no
// characters, or cannot be read; the first RegGetValueW call only asks for the size in bytes.
std::u16string TSessionStart::Read() const {
  TKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, W(location_), 0, KEY_QUERY_VALUE, key.Out()) !=
      ERROR_SUCCESS) {
    return {};
  }
  // Both string types are accepted, and RRF_NOEXPAND returns environment references as they are
  // stored.
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD bytes = 0;
  if (::RegGetValueW(key.Get(), nullptr, W(name_), flags, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return {};
  }
  // One extra zero-filled element ensures termination even if the stored data has none; for
  // example, 10 bytes gives 6 elements.
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(key.Get(), nullptr, W(name_), flags, nullptr, data.data(), &bytes) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The string stops at the first null, so any characters after an embedded terminator are
  // dropped.
  return reinterpret_cast<const char16_t*>(data.data());
}

void TSessionStart::Write(const std::u16string& programFile) const {
  // The quotes keep a program path with spaces together as one item on the Run command line.
  const std::u16string data = u"\"" + programFile + u"\" /auto";
  TKey key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, W(location_), 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, key.Out(), nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = ::RegSetValueExW(key.Get(), W(name_), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  if (rc != ERROR_SUCCESS) {
    throw EOSError(static_cast<std::int32_t>(rc),
                   SystemErrorText(static_cast<std::int32_t>(rc)) + u": " + Where());
  }
}

void TSessionStart::Remove() const {
  TKey key;
  LSTATUS rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, W(location_), 0, KEY_SET_VALUE, key.Out());
  if (rc == ERROR_SUCCESS) rc = ::RegDeleteValueW(key.Get(), W(name_));
  // A missing value, or a missing key, counts as already removed, so Remove succeeds when nothing
  // is there.
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    throw EOSError(static_cast<std::int32_t>(rc),
                   SystemErrorText(static_cast<std::int32_t>(rc)) + u": " + Where());
  }
}

}  // namespace fw
