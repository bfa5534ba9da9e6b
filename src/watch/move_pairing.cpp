/*
 * Keeps each first half of a move in one vector in arrival order: Add stamps it with the current
 * round, Take removes the one a second half's cookie matches, and TakeBefore removes those whose
 * round has passed.
 */
#include "watch/move_pairing.h"

#include <utility>

namespace fw {

void TMovePairing::Add(int wd, std::uint32_t cookie, bool isDir, std::string name) {
  pending_.push_back({wd, cookie, isDir, std::move(name), round_});
}

// Only the first match is taken, so if two first halves share a cookie, the older one is paired.
bool TMovePairing::Take(std::uint32_t cookie, TPendingMove& half) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->cookie != cookie) continue;
    half = std::move(*it);
    pending_.erase(it);
    return true;
  }
  return false;
}

std::vector<TPendingMove> TMovePairing::TakeBefore(std::uint64_t beforeRound) {
  std::vector<TPendingMove> resolved;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->round < beforeRound) {
      resolved.push_back(std::move(*it));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return resolved;
}

bool TMovePairing::MovesFolder(int wd, const std::string& name) const {
  for (const TPendingMove& half : pending_) {
    if (half.isDir && half.wd == wd && half.name == name) return true;
  }
  return false;
}

}  // namespace fw
