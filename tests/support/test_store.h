// An update store of a test's own, removed at the end: an INI file in a temporary folder on
// Linux, a key below HKEY_CURRENT_USER\Software\FoldwatchTests on Windows.
#pragma once

#include <string>

namespace fw::test {

class TestStore {
 public:
  TestStore();
  ~TestStore();
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  const std::u16string& Location() const { return location_; }

 private:
  std::u16string location_;
};

}  // namespace fw::test
