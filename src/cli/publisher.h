// Publishing each listed change to a broker (--publish). Where the build has no MQTT library
// (the Windows build), starting it fails with a clear error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/change_handler.h"
#include "cli/publish_options.h"

namespace fw {

// The paths of changes not published that are remembered at most, for the recovery after a gap
// (a few hundred bytes each).
constexpr std::size_t kMaxTouchedPaths = 1000000;

// The JSON object of a row that the recovery after a gap found (marked inferred, of the time it
// was found), as --json writes it in this run; nothing where the run's patterns or --event leave
// it out. Called on the publisher's thread.
using TRecoveredJson =
    std::function<std::optional<std::string>(TWatchAction action, const std::u16string& fullPath,
                                             const std::u16string& root, TEntryKind kind)>;

struct TPublishSettings {
  TPublishTarget Target;
  std::u16string Cafile;        // empty: the system's CA certificates
  std::u16string PasswordFile;  // empty: the password from the environment, if any
  std::u16string SpoolDir;      // empty: the default place in the user's state folder
  std::uint64_t SpoolMax = kDefaultSpoolMax;
  std::vector<std::u16string> Folders;  // the watched roots, said in the status message
  std::u16string Version;               // the program's name and version
  bool Subdirectories = true;           // whether the roots' subfolders are watched
  TRecoveredJson RecoveredJson;         // null: a gap is said, its changes not recovered
  std::size_t MaxTouchedPaths = kMaxTouchedPaths;
};

// One listed change: its JSON object (as --json writes it) and its time in ISO 8601; for the
// recovery after a gap, its event, full path, kind and the watched root it belongs to.
struct TPublishedChange {
  std::string_view Json;
  std::string_view TimeIso;
  TWatchAction Action = waAdded;
  std::u16string_view FullPath;
  std::u16string_view Root;
  TEntryKind Kind = TEntryKind::Unknown;
};

class TPublisher {
 public:
  virtual ~TPublisher() = default;
  // Takes the change, to be kept on disk by the next Flush and then handed on; never waits for
  // the network.
  virtual void Publish(const TPublishedChange& change) = 0;
  // Writes the changes taken since the last Flush to the spool (to the system, in one write) and
  // hands them on: called before the lines of those changes go to standard output, so that a
  // change listed is never one that a crash of the program loses.
  virtual void Flush() = 0;
  // The normal end: says "offline", waits a little for what is on its way, keeps the rest on
  // disk for the next run. Destroying a publisher stops it too.
  virtual void Stop() = 0;
};

// What the publisher says on standard error; `error` tells an error from a notice.
using TPublishSay = std::function<void(const std::u16string& text, bool error)>;

// Checks the settings (the files they name, the spool) and starts publishing; null with `error`
// set when it cannot start.
std::unique_ptr<TPublisher> StartPublisher(const TPublishSettings& settings, const TPublishSay& say,
                                           std::u16string& error);

}  // namespace fw
