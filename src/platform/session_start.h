// The value that starts the program with the user's desktop session, minimised ("/auto").
//
// Windows: the value `name` in the key `location` below HKEY_CURRENT_USER (the Run key), a
// REG_SZ whose data is the program's full path in double quotes, a space and "/auto".
// Linux: a freedesktop autostart entry, `location`/<name made safe as a file name>.desktop,
// with Type=Application, Name=`name` and an Exec line that starts the program with "/auto"
// (quoted by the desktop-entry rules, so any path starts correctly).
#pragma once

#include <string>

namespace fw {

// Windows: "Software\Microsoft\Windows\CurrentVersion\Run"; Linux: the folder "autostart" in
// the user's configuration folder.
std::u16string DefaultSessionStartLocation();

class TSessionStart {
 public:
  TSessionStart(std::u16string location, std::u16string name)
      : location_(std::move(location)), name_(std::move(name)) {}

  // The value's data (Windows) or the entry's Exec line (Linux); empty when there is none (on
  // Linux also when the entry is marked Hidden=true, which the desktop reads as deleted).
  std::u16string Read() const;
  // Starts `programFile` with the session from now on. Throws EOSError.
  void Write(const std::u16string& programFile) const;
  // Removes the value; nothing happens when there is none. Throws EOSError when it exists
  // but cannot be removed.
  void Remove() const;
  // Where the value is, for messages and tests: "HKEY_CURRENT_USER\<location>\<name>" or the
  // entry's path.
  std::u16string Where() const;

 private:
  std::u16string location_, name_;
};

// Linux: the autostart entry's file name for a display name: ASCII letters and digits kept,
// every other run of characters one "-" ("HALVERN - Foldwatch" gives
// "HALVERN-Foldwatch.desktop"); "Foldwatch.desktop" when nothing is left. Windows: the name.
std::u16string SessionStartEntryName(const std::u16string& name);

}  // namespace fw
