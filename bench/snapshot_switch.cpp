// foldwatch-cli-bench: foldwatch-cli built from the same sources, with one switch for the
// benchmarks only. FW_BENCH_SNAPSHOT=off starts every watch without its snapshot, so that a
// burst can be measured with and without it in the same program; unset or anything else
// changes nothing. The program's own sources know nothing of it: the link sends the one call
// that starts a watch (TDirectoryWatch::Start) here first (ld --wrap, see CMakeLists.txt).
#include <cstdlib>
#include <cstring>

#include "watch/directory_watch.h"

// The names are those the linker gives to the wrapped and the original member function.
// NOLINTBEGIN(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" void __real__ZN2fw15TDirectoryWatch5StartEv(fw::TDirectoryWatch* watch);

extern "C" void __wrap__ZN2fw15TDirectoryWatch5StartEv(fw::TDirectoryWatch* watch) {
  const char* value = std::getenv("FW_BENCH_SNAPSHOT");
  if (value != nullptr && std::strcmp(value, "off") == 0) watch->SetKeepSnapshot(false);
  __real__ZN2fw15TDirectoryWatch5StartEv(watch);
}
// NOLINTEND(bugprone-reserved-identifier,readability-identifier-naming)
