// The scenario servers as a program of the build machine, for the tests of the Windows build
// under Wine:  fw_scenario_server PORT_FILE LIFETIME_SECONDS
// Writes "name port" lines to PORT_FILE (whole, through a rename) and serves until SIGTERM or
// the end of its lifetime.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/service_server.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT_FILE LIFETIME_SECONDS\n", argv[0]);
    return 2;
  }
  ::signal(SIGTERM, OnSignal);
  ::signal(SIGINT, OnSignal);
  ::signal(SIGPIPE, SIG_IGN);
  fw::test::TScenarioServers servers;
  const std::string file = argv[1], temp = file + ".tmp";
  {
    std::ofstream out(temp);
    for (const auto& [name, port] : servers.Ports())
      out << name << ' ' << port << '\n';
    out << "pid " << ::getpid() << '\n';
  }
  std::rename(temp.c_str(), file.c_str());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  while (!g_stop && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
