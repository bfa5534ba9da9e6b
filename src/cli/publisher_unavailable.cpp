// The build without an MQTT library: --publish is refused at the start.
#include "cli/publisher.h"

namespace fw {

std::unique_ptr<TPublisher> StartPublisher(const TPublishSettings& /*settings*/,
                                           const TPublishSay& /*say*/, std::u16string& error) {
  error = u"--publish is not available in this build (it was built without an MQTT library)";
  return nullptr;
}

}  // namespace fw
