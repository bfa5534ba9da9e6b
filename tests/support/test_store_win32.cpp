/*
 * Names a registry key for each store from the process id and a shared counter, and deletes that
 * store both on construction and on destruction.
 */
#include <windows.h>

#include <atomic>

#include "platform/text.h"
#include "platform/update_store.h"
#include "support/test_store.h"

namespace fw::test {

TestStore::TestStore() {
  static std::atomic<int> counter{0};
  location_ = u"Software\\FoldwatchTests\\Store-" + IntToU16(::GetCurrentProcessId()) + u"-" +
              IntToU16(counter++);
  // Clearing at the start means a leftover key with this name is never read.
  DeleteUpdateStore(location_);
}

TestStore::~TestStore() {
  DeleteUpdateStore(location_);
}

}  // namespace fw::test
