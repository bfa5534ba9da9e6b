// Error codes of the platform and their texts.
//
// On Windows a code is a Win32 error code and its text comes from FormatMessageW. On Linux a
// code is an errno value and its text comes from strerror; the few Windows codes that the
// engine reports on both platforms (1022, lost changes) have texts of our own there.
#pragma once

#include <cstdint>
#include <string>

namespace fw {

// ERROR_NOTIFY_ENUM_DIR: more changes happened than could be reported; some are lost.
inline constexpr std::int32_t kErrorNotifyEnumDir = 1022;

// The system's code for an invalid parameter (ERROR_INVALID_PARAMETER, EINVAL).
extern const std::int32_t kErrorInvalidParameter;

// The calling thread's last error (GetLastError / errno).
std::int32_t GetLastErrorCode();

// The system's text for a code, with trailing characters below 33 and trailing full stops
// removed; empty when the system has no text for it.
std::u16string SystemErrorText(std::int32_t code);

// Removes trailing characters below 33 and trailing full stops.
std::u16string TrimSystemText(std::u16string text);

}  // namespace fw
