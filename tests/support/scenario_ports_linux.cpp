#include <memory>

#include "support/scenario_ports.h"
#include "support/service_server.h"

namespace fw::test {

int ScenarioPort(const std::string& name) {
  static const auto servers = std::make_unique<TScenarioServers>();
  const auto it = servers->Ports().find(name);
  return it == servers->Ports().end() ? 0 : it->second;
}

std::u16string ScenarioHost(const std::string& name) {
  const std::string host = "127.0.0.1:" + std::to_string(ScenarioPort(name));
  return std::u16string(host.begin(), host.end());
}

}  // namespace fw::test
