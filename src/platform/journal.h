// The systemd journal as a place to send entries with fields of their own. The build picks the
// implementation: libsystemd's where the system has it, otherwise one that says it is not
// available (Windows).
#pragma once

#include <string>
#include <vector>

namespace fw {

// Whether this build can send to the journal at all.
bool JournalAvailable();

// Whether a journal runs here to take entries (its socket is there). Sending where none runs
// succeeds but goes nowhere, so the caller asks first.
bool JournalRunning();

// Sends one entry: each field is "NAME=value", the value any bytes (line ends and bytes that
// are not UTF-8 go through as they are). NAME is upper-case letters, digits and "_", as the
// journal requires. False, with the system's error code in `error`, when it could not be sent
// (no journal is running, or this build has none).
bool SendJournalEntry(const std::vector<std::string>& fields, int& error);

}  // namespace fw
