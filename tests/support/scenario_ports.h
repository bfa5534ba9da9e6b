// The ports of the scenario servers (TScenarioServers in service_server.h): on Linux started in
// this process on first use; under Wine those of the native server that CTest starts before
// the tests (FW_SCENARIO_PORTS names the file where it wrote them).
#pragma once

#include <string>

namespace fw::test {

// 0 when the scenario is unknown or no server is at hand.
int ScenarioPort(const std::string& name);
// "127.0.0.1:<port>"
std::u16string ScenarioHost(const std::string& name);

}  // namespace fw::test
