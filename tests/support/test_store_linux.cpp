/*
 * Places the test's update store INI file in a fresh temporary folder, and removes that whole
 * folder on destruction.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/text.h"
#include "platform/update_store.h"
#include "support/test_store.h"

namespace fw::test {

TestStore::TestStore() {
  std::string folder = (std::filesystem::temp_directory_path() / "fw-store-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) folder = "/tmp";
  location_ = Utf8ToUtf16(folder + "/update-check.ini");
}

TestStore::~TestStore() {
  // Location holds the file's path, so the folder to remove is found as its parent.
  const std::filesystem::path file(Utf16ToUtf8(location_));
  std::error_code ignored;
  std::filesystem::remove_all(file.parent_path(), ignored);
}

}  // namespace fw::test
