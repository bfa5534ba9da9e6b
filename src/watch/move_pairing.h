// TMovePairing: the first halves of moves that wait for their second, and the read rounds that
// decide how long they may wait. The kernel gives both halves of a rename one cookie; a first
// half may be paired for the rest of the round it came in and the whole next one (or until
// the source expires); one that got no second half by then was a move out of the tree. What a
// pairing or a move out means for the tree and the output is the source's to decide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// The first half of a move: `name` left the folder with watch `wd`, in read round `round`.
struct TPendingMove {
  int wd = -1;
  std::uint32_t cookie = 0;
  bool isDir = false;
  std::string name;
  std::uint64_t round = 0;
};

class TMovePairing {
 public:
  // A read round: one read of everything the kernel queued. Other things that wait for events
  // (a new folder not found yet) count the same rounds.
  void NextRound() { ++round_; }
  std::uint64_t Round() const { return round_; }

  // A first half, in the current round.
  void Add(int wd, std::uint32_t cookie, bool isDir, std::string name);
  // The second half with this cookie came: its first half is taken out into `half`; false when
  // no first half has that cookie.
  bool Take(std::uint32_t cookie, TPendingMove& half);
  // The first halves that no second half can pair with any more, those of rounds before
  // `beforeRound`, taken out in the order they came.
  std::vector<TPendingMove> TakeBefore(std::uint64_t beforeRound);

  bool Empty() const { return pending_.empty(); }
  // True when a folder's first half names `name` in the folder with watch `wd`.
  bool MovesFolder(int wd, const std::string& name) const;

 private:
  std::vector<TPendingMove> pending_;
  std::uint64_t round_ = 0;
};

}  // namespace fw
