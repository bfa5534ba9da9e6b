// Publishing each listed change to a broker (--publish). Where the build has no MQTT library
// (the Windows build), starting it fails with a clear error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/publish_options.h"

namespace fw {

struct TPublishSettings {
  TPublishTarget Target;
  std::u16string Cafile;        // empty: the system's CA certificates
  std::u16string PasswordFile;  // empty: the password from the environment, if any
  std::u16string SpoolDir;      // empty: the default place in the user's state folder
  std::uint64_t SpoolMax = kDefaultSpoolMax;
  std::vector<std::u16string> Folders;  // the watched roots, said in the status message
  std::u16string Version;               // the program's name and version
};

// One listed change: its JSON object (as --json writes it), its time in ISO 8601, and the
// watched root it belongs to.
struct TPublishedChange {
  std::string_view Json;
  std::string_view TimeIso;
};

class TPublisher {
 public:
  virtual ~TPublisher() = default;
  // Keeps the change on disk and hands it on; never waits for the network.
  virtual void Publish(const TPublishedChange& change) = 0;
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
