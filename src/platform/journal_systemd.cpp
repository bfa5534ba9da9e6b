#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include "platform/journal.h"

namespace fw {

bool JournalAvailable() {
  return true;
}

bool JournalRunning() {
  // Where sd_journal_sendv sends; when it is missing the call drops the entry and says nothing.
  struct stat st {};
  return ::stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SendJournalEntry(const std::vector<std::string>& fields, int& error) {
  // sd_journal_sendv sends a value with a line end or any other byte in the journal's binary
  // form, so a field is exactly its bytes.
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  for (const std::string& field : fields)
    parts.push_back({const_cast<char*>(field.data()), field.size()});
  const int r = sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
  error = r < 0 ? -r : 0;
  return r >= 0;
}

}  // namespace fw
