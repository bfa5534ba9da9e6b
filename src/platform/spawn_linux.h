// What every program started on Linux gets: the signals of a program started from a shell.
#pragma once

#include <spawn.h>

#include <csignal>

namespace fw {

// Nothing blocked and none ignored (this program blocks or ignores some for itself), with the
// further POSIX_SPAWN_* `flags` set too.
inline void SetSignalsAsFromAShell(posix_spawnattr_t& attr, short flags = 0) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT})
    sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(
      &attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

}  // namespace fw
