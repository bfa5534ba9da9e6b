/*
 * Gives each test a fresh folder under the system's temporary folder as its session place, and
 * removes it with its contents on destruction.
 */
#include <stdlib.h>

#include <filesystem>

#include "platform/text.h"
#include "support/session_place.h"

namespace fw::test {

SessionPlace::SessionPlace() {
  std::string folder = (std::filesystem::temp_directory_path() / "fw-autostart-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself; if it fails, a fixed folder name is used
  // instead.
  if (::mkdtemp(folder.data()) == nullptr) folder = "/tmp/fw-autostart";
  location_ = Utf8ToUtf16(folder);
}

SessionPlace::~SessionPlace() {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(Utf16ToUtf8(location_)), ignored);
}

}  // namespace fw::test
