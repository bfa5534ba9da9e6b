#include <windows.h>

#include "platform/desktop.h"

namespace fw {

void CreateProgramMutex(const std::u16string& name) {
  // Lives until the process ends; a second copy of the program shares it and runs all the same.
  ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name.c_str()));
}

std::size_t DroppedPathLimit() {
  return 255;
}

const char* HeadlessQtPlatform() {
  return nullptr;
}

int QuitRequestHandle() {
  return -1;
}

}  // namespace fw
