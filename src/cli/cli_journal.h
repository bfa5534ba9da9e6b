// foldwatch-cli's entries in the systemd journal (--journal): one per listed change, with fields
// that journalctl can filter by (journalctl FOLDWATCH_EVENT=Removed).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/change_handler.h"

namespace fw {

// The fields of a listed change's entry, each "NAME=value":
// MESSAGE (`line`, the change as standard output has it), PRIORITY (6, information),
// SYSLOG_IDENTIFIER (foldwatch-cli), FOLDWATCH_EVENT (Added ... RenamedNew), FOLDWATCH_PATH (the
// full path, its bytes exactly as the system has them), FOLDWATCH_INFERRED (1 for a change found
// by rescanning, else 0) and FOLDWATCH_FOLDER (the watched folder). With `who`, where the process
// that made the change is known, FOLDWATCH_PID and FOLDWATCH_PROCESS too.
std::vector<std::string> JournalFields(const TChangeRow& row, const std::u16string& folder,
                                       std::string_view line, bool who);

}  // namespace fw
