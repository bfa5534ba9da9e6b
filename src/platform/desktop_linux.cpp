#include "platform/desktop.h"

namespace fw {

void CreateProgramMutex(const std::u16string&) {}
std::size_t DroppedPathLimit() {
  return 0;
}

const char* HeadlessQtPlatform() {
  return "offscreen";
}

}  // namespace fw
