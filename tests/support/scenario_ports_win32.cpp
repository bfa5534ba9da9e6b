/*
 * Windows build under Wine: ScenarioPort answers from "name port" lines, read once from the file
 * named by FW_SCENARIO_PORTS.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/scenario_ports.h"

namespace fw::test {
namespace {

std::map<std::string, int> ReadPorts() {
  std::map<std::string, int> ports;
  const char* file = std::getenv("FW_SCENARIO_PORTS");
  if (file == nullptr) return ports;
  // CTest names the file by its Linux path; Wine shows the Linux root as Z:.
  std::string path = file;
  // Example: /tmp/ports becomes Z:\tmp\ports.
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
  std::ifstream in(path);
  std::string name;
  int port = 0;
  // Reads pairs until one fails; the server's "pid" line becomes an entry too, and a repeated name
  // keeps its last port.
  while (in >> name >> port)
    ports[name] = port;
  return ports;
}

}  // namespace

int ScenarioPort(const std::string& name) {
  // Read on the first call only; a file missing then leaves every port 0 for the whole run.
  static const std::map<std::string, int> ports = ReadPorts();
  const auto it = ports.find(name);
  return it == ports.end() ? 0 : it->second;
}

std::u16string ScenarioHost(const std::string& name) {
  const std::string host = "127.0.0.1:" + std::to_string(ScenarioPort(name));
  return std::u16string(host.begin(), host.end());
}

}  // namespace fw::test
