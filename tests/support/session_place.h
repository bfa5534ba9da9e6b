// A place of a test's own for the start-with-session value, removed at the end: a temporary
// folder on Linux (instead of the autostart folder), a key below
// HKEY_CURRENT_USER\Software\FoldwatchTests on Windows (instead of the Run key).
#pragma once

#include <string>

namespace fw::test {

class SessionPlace {
 public:
  SessionPlace();
  ~SessionPlace();
  SessionPlace(const SessionPlace&) = delete;
  SessionPlace& operator=(const SessionPlace&) = delete;

  const std::u16string& Location() const { return location_; }

 private:
  std::u16string location_;
};

}  // namespace fw::test
