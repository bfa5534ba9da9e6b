// What foldwatch-cli says on standard error, and how.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// How a line on standard error is meant.
enum class TSeverity { Info, Warning, Error };

// The bytes of a text said on standard error, each of its lines ended by the console's line
// end. When standard error is the journal (StandardErrorIsJournal), every line of a warning
// starts with "<4>" and every line of an error with "<3>", the syslog priorities that the
// journal reads from the start of a line (sd-daemon(3)); otherwise the text is as it is.
std::string StandardErrorText(std::u16string_view text, TSeverity severity, bool journal);

}  // namespace fw
