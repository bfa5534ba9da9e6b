/*
 * Reports the journal as absent, so nothing is ever sent and the error code is 0.
 */
#include "platform/journal.h"

namespace fw {

bool JournalAvailable() {
  return false;
}

bool JournalRunning() {
  return false;
}

bool SendJournalEntry(const std::vector<std::string>& /*fields*/, int& error) {
  error = 0;
  return false;
}

}  // namespace fw
