/*
 * Names the running Windows from the version that RtlGetVersion reports. ReleaseName maps major,
 * minor, build and product type to a release name, and a service pack is appended when there is
 * one. The version numbers and the native architecture's word size follow in parentheses.
 */
#include <windows.h>

#include "platform/os_description.h"
#include "platform/text.h"

namespace fw {
namespace {

// GetVersionExW answers what the program's manifest allows; ntdll's RtlGetVersion the truth.
RTL_OSVERSIONINFOEXW RealVersion() {
  // The size field must be set before the call. Without ntdll or RtlGetVersion, the zeroed info
  // gives the name "Windows", version 0.0 and build 0.
  RTL_OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  using TRtlGetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
  if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    auto get = reinterpret_cast<TRtlGetVersion>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    // 0 is STATUS_SUCCESS; on failure the info is returned as the call left it.
    if (get != nullptr && get(&info) == 0) return info;
  }
  return info;
}

// Windows 10, 11 and their servers are all version 10.0: the build tells them apart.
std::u16string Version10Name(bool server, DWORD build) {
  if (server) {
    // For example, a workstation on build 19045 is "Windows 10", and one on 22631 is "Windows 11".
    if (build >= 20348) return u"Windows Server 2022";
    if (build >= 17763) return u"Windows Server 2019";
    return u"Windows Server 2016";
  }
  return build >= 22000 ? u"Windows 11" : u"Windows 10";
}

// Vista to 8.1 and their servers are versions 6.0 to 6.3; empty for another minor version.
std::u16string Version6Name(bool server, DWORD minor) {
  switch (minor) {
    case 0:
      return server ? u"Windows Server 2008" : u"Windows Vista";
    case 1:
      return server ? u"Windows Server 2008 R2" : u"Windows 7";
    case 2:
      return server ? u"Windows Server 2012" : u"Windows 8";
    case 3:
      return server ? u"Windows Server 2012 R2" : u"Windows 8.1";
    default:
      return {};
  }
}

std::u16string ReleaseName(const RTL_OSVERSIONINFOEXW& v) {
  // Every product type other than workstation takes the server names.
  const bool server = v.wProductType != VER_NT_WORKSTATION;
  const DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  if (major == 10 && minor == 0) return Version10Name(server, v.dwBuildNumber);
  if (major == 6) {
    std::u16string name = Version6Name(server, minor);
    if (!name.empty()) return name;
  }
  // Version 5 with any minor other than 0 is named "Windows XP".
  if (major == 5) return minor == 0 ? u"Windows 2000" : u"Windows XP";
  return u"Windows";
}

bool Is64BitSystem() {
  SYSTEM_INFO si{};
  ::GetNativeSystemInfo(&si);
  switch (si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
    case PROCESSOR_ARCHITECTURE_IA64:
    case 12:  // PROCESSOR_ARCHITECTURE_ARM64
      return true;
    default:
      return false;
  }
}

}  // namespace

std::u16string OperatingSystemDescription() {
  const RTL_OSVERSIONINFOEXW v = RealVersion();
  std::u16string text = ReleaseName(v);
  // For example: "Windows 7 Service Pack 1 (Version 6.1, Build 7601, 64-bit Edition)".
  if (v.wServicePackMajor > 0) text += u" Service Pack " + IntToU16(v.wServicePackMajor);
  text += u" (Version " + IntToU16(v.dwMajorVersion) + u"." + IntToU16(v.dwMinorVersion) +
          u", Build " + IntToU16(v.dwBuildNumber) + u", " +
          (Is64BitSystem() ? u"64-bit Edition" : u"32-bit Edition") + u")";
  return text;
}

}  // namespace fw
