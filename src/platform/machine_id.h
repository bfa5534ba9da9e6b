// An identifier of this machine for the maker's update check.
//
// Windows: the MachineGuid value of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Cryptography, read in
// the 64-bit view, as the system stores it. Linux: /etc/machine-id must not leave the machine
// as it is (machine-id(5)), so the program sends an identifier of its own derived from it, the
// way sd_id128_get_machine_app_specific() does: HMAC-SHA256 keyed with the machine id's 16
// bytes over the program's fixed 16-byte application id, the first 16 bytes of the result
// marked as a version-4 UUID and written like a GUID ("8-4-4-4-12" lower-case hex digits).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fw {

// The identifier; empty when the system has none. Throws Exception when the stored value
// exists but cannot be read as text (Windows: a value that is not a string; Linux: a file that
// does not hold 32 hexadecimal digits, or cannot be read).
std::u16string GetMachineGuid();

// The same, from another place (tests): Windows, a key path below HKEY_LOCAL_MACHINE; Linux,
// the path of a machine-id file.
std::u16string GetMachineGuidFrom(const std::u16string& source);

// The program's application id (Linux): the fixed key of the derivation.
inline constexpr std::array<std::uint8_t, 16> kMachineIdApplicationKey = {
    0x6b, 0x2f, 0x1e, 0x94, 0xc3, 0x57, 0x4a, 0x0d, 0x9e, 0x81, 0x35, 0xf6, 0x27, 0xb8, 0x4c, 0x10};

}  // namespace fw
