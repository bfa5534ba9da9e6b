// The window's settings: where they live, the store, and the keys of its section "Settings".
//
// The settings folder is the program's own folder when a file can be created there (portable
// use; on Linux not for a program installed as <prefix>/bin/foldwatch), else <user configuration
// folder>/<company>/<product>/. It holds settings.ini and actions.csv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings_file.h"
#include "watch/watch_options.h"
#include "watch/watch_set.h"

namespace fw {

// Chosen once when the window is created; ends with a path delimiter.
extern std::u16string SettingsFolder;
// settings.ini in SettingsFolder, loaded once when the window is created.
extern TSettingsFile SettingsFile;

inline constexpr char16_t kSettingsFileName[] = u"settings.ini";
inline constexpr char16_t kSettingsSection[] = u"Settings";

// The keys of section "Settings". A switch is on when its value is exactly "ON" ("on" is not),
// and off when it is exactly "OFF"; anything else counts as its default.
inline constexpr char16_t kMinimizeToSystemTrayKey[] = u"MinimizeToSystemTray";  // default off
inline constexpr char16_t kDateTimeFormatKey[] = u"DateTimeFormat";              // only read
inline constexpr char16_t kAutoSaveFileKey[] = u"AutoSaveFile";                  // empty: no log
inline constexpr char16_t kDirectoryKey[] = u"Directory";  // default: DefaultWatchFolder()
inline constexpr char16_t kSubdirectoriesKey[] = u"Subdirectories";  // default on
inline constexpr char16_t kAutoStartKey[] = u"AutoStart";            // default off
// "List Changes Made While Stopped": keep the snapshot at stop, compare it at the next start.
inline constexpr char16_t kListChangesWhileStoppedKey[] = u"ListChangesWhileStopped";  // off
// Settings > Notify Me Of...: a desktop notification of each kind whose key is ON (default off).
inline constexpr char16_t kNotifyAddedKey[] = u"NotifyAdded";
inline constexpr char16_t kNotifyModifiedKey[] = u"NotifyModified";
inline constexpr char16_t kNotifyRemovedKey[] = u"NotifyRemoved";
inline constexpr char16_t kNotifyRenamedOldKey[] = u"NotifyRenamedOld";
inline constexpr char16_t kNotifyRenamedNewKey[] = u"NotifyRenamedNew";
// Settings > Watch Source (Linux only): what watches the tree at the next start, "auto",
// "inotify" or "fanotify" (TSourceKind); missing or anything else reads as auto. The Windows
// build has one source: it neither reads nor writes the key (a rewrite keeps it as it is).
inline constexpr char16_t kBackendKey[] = u"Backend";
// View > Who Made the Change: the list's Who column (default off).
inline constexpr char16_t kWhoColumnKey[] = u"WhoColumn";
// kServiceHostKey (services/service_host.h) is only read.
// The folders watched beside the first one: Directory2 and Subdirectories2, Directory3 and
// Subdirectories3, ... numbered without gaps from 2 (the first folder keeps Directory and
// Subdirectories). Their subfolder switch is on unless it is exactly "OFF".

// The further folders stored in `store`: from Directory2 on, up to the first number that is
// missing or empty.
std::vector<TWatchRoot> ReadMoreFolders(const TSettingsFile& store);
// Stores `folders` as Directory2... and removes every numbered key beyond them, in one write.
// Throws as TSettingsFile::WriteString does.
void WriteMoreFolders(TSettingsFile& store, const std::vector<TWatchRoot>& folders);

// The source a Backend value names; auto for any other text, also one in other letter case.
TSourceKind SourceKindOfSetting(std::u16string_view value);
// The value stored for a source: "auto", "inotify" or "fanotify".
const char16_t* SettingOfSourceKind(TSourceKind kind);

inline constexpr char16_t kOn[] = u"ON";
inline constexpr char16_t kOff[] = u"OFF";
inline const char16_t* OnOff(bool on) {
  return on ? kOn : kOff;
}

// The settings folder for a program in `programFolder`: that folder (with a trailing delimiter)
// when IsFolderWritable says so and the program's data lies beside it (not an installed
// program, ProgramDataFolderOf), else `userConfigFolder`/`company`/`product`/, whose folders
// are created one level at a time (failures, such as an existing folder, are ignored).
std::u16string ChooseSettingsFolder(const std::u16string& programFolder,
                                    const std::u16string& userConfigFolder,
                                    const std::u16string& company, const std::u16string& product);

}  // namespace fw
