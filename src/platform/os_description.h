// A one-line description of the running operating system, for the maker's update check:
// name, " (Version " major "." minor ", Build " build ", " "32-bit Edition" or "64-bit Edition"
// ")", for example "Windows 10 (Version 10.0, Build 19045, 64-bit Edition)".
//
// Windows: RtlGetVersion and the native processor architecture; a service pack follows the
// name (" Service Pack 1"). Linux: PRETTY_NAME of os-release ("Linux" without one) and the
// kernel release's three numbers ("Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0,
// 64-bit Edition)").
#pragma once

#include <string>

namespace fw {

std::u16string OperatingSystemDescription();

}  // namespace fw
