/*
 * Names a registry key below HKEY_CURRENT_USER for each object and deletes that key's whole tree
 * on destruction; the constructor only chooses the name.
 */
#include <windows.h>

#include <atomic>

#include "platform/text.h"
#include "support/session_place.h"

namespace fw::test {

SessionPlace::SessionPlace() {
  // The process id and a counter shared by all objects keep names apart across processes and
  // within one process.
  static std::atomic<int> counter{0};
  location_ = u"Software\\FoldwatchTests\\Run-" + IntToU16(::GetCurrentProcessId()) + u"-" +
              IntToU16(counter++);
}

SessionPlace::~SessionPlace() {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(location_.c_str()));
}

}  // namespace fw::test
