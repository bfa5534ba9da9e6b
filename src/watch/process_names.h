// TProcessNames: who a process id is, for the changes a source reports with the id of the
// process that made them (fanotify). The name is read once per process while it lives: the
// process is held by a pidfd, so an ended one is known as ended (and its id, which the system
// may give to a new process, is read afresh). A process that has ended before its name was
// read has an empty name.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "watch/notify_record.h"

namespace fw {

class TProcessNames {
 public:
  TProcessNames() = default;
  ~TProcessNames();
  TProcessNames(const TProcessNames&) = delete;
  TProcessNames& operator=(const TProcessNames&) = delete;

  // The process and its name; Pid 0 (not known) for an id of 0 or below.
  TChangeWho Who(std::int32_t pid);
  // Forgets the processes that have ended (one look at all of them): called before each read
  // of the source's events.
  void ForgetEnded();
  std::size_t Known() const { return known_.size(); }

 private:
  struct TKnown {
    int pidfd = -1;
    std::array<char, 16> name{};
  };
  void ForgetAll();

  std::unordered_map<std::int32_t, TKnown> known_;
};

}  // namespace fw
