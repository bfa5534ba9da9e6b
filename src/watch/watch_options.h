// The kinds of change a watch asks the system for, and the system's filter mask for them.
#pragma once

#include <cstdint>

namespace fw {

enum TWatchOption : std::uint8_t {
  woFileName = 0,    // FILE_NOTIFY_CHANGE_FILE_NAME   0x001
  woDirName = 1,     // FILE_NOTIFY_CHANGE_DIR_NAME    0x002
  woAttributes = 2,  // FILE_NOTIFY_CHANGE_ATTRIBUTES  0x004
  woSize = 3,        // FILE_NOTIFY_CHANGE_SIZE        0x008
  woLastWrite = 4,   // FILE_NOTIFY_CHANGE_LAST_WRITE  0x010
  woLastAccess = 5,  // FILE_NOTIFY_CHANGE_LAST_ACCESS 0x020
  woCreation = 6,    // FILE_NOTIFY_CHANGE_CREATION    0x040
  woSecurity = 7,    // FILE_NOTIFY_CHANGE_SECURITY    0x100
};

inline constexpr std::uint32_t kNotifyChangeFileName = 0x001;
inline constexpr std::uint32_t kNotifyChangeDirName = 0x002;
inline constexpr std::uint32_t kNotifyChangeAttributes = 0x004;
inline constexpr std::uint32_t kNotifyChangeSize = 0x008;
inline constexpr std::uint32_t kNotifyChangeLastWrite = 0x010;
inline constexpr std::uint32_t kNotifyChangeLastAccess = 0x020;
inline constexpr std::uint32_t kNotifyChangeCreation = 0x040;
inline constexpr std::uint32_t kNotifyChangeSecurity = 0x100;

// Which of the system's facilities watches the tree. Linux has two: inotify (a watch per folder)
// and fanotify (one mark per file system, which needs CAP_SYS_ADMIN); auto takes inotify. Windows
// has one; a choice other than auto or inotify is said there as not available.
enum class TSourceKind : std::uint8_t { Auto, Inotify, Fanotify };

// A set of TWatchOption in one byte: bit n stands for ordinal n.
struct TWatchOptions {
  std::uint8_t Bits = 0;

  static constexpr TWatchOptions All() { return {0xFF}; }
  constexpr bool Has(TWatchOption option) const { return ((Bits >> option) & 1) != 0; }
  constexpr TWatchOptions With(TWatchOption option) const {
    return {static_cast<std::uint8_t>(Bits | (1u << option))};
  }
  friend constexpr bool operator==(TWatchOptions, TWatchOptions) = default;
};

// The OR of the members' flags: all eight give 0x17F, none gives 0.
constexpr std::uint32_t NotifyFilterOf(TWatchOptions options) {
  constexpr std::uint32_t kFlags[8] = {kNotifyChangeFileName,   kNotifyChangeDirName,
                                       kNotifyChangeAttributes, kNotifyChangeSize,
                                       kNotifyChangeLastWrite,  kNotifyChangeLastAccess,
                                       kNotifyChangeCreation,   kNotifyChangeSecurity};
  std::uint32_t mask = 0;
  for (int i = 0; i < 8; ++i) {
    if ((options.Bits >> i) & 1) mask |= kFlags[i];
  }
  return mask;
}

}  // namespace fw
