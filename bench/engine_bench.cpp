// The engine on real folders, in process: what reaches OnNotify, how fast, at what CPU cost.
//
//   fw_engine_bench [--files 100000] [--dirs 1000] [--tree 20000] [--race 200] [--idle 10]
//
// Changes are made by a child process (this program with --generate), so that the CPU figures
// of this process are the engine's own. Compare them with ../shared/bench's raw inotify
// reader on the same machine at the same time (bench/run-peers.sh does both).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_loop.h"
#include "platform/text.h"
#include "watch/directory_watch.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wake-ups of every thread of the process but the calling one.
long ContextSwitches() {
  long total = 0;
  const std::string self = std::to_string(::gettid());
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return total;
}

// The child: makes the changes with plain system calls, as fast as it can.
int Generate(int argc, char** argv) {
  const std::string mode = argv[2], root = argv[3];
  const long a = std::atol(argv[4]), b = argc > 5 ? std::atol(argv[5]) : 0;
  char path[4096];
  if (mode == "burst") {  // a files in each of b folders
    for (long i = 0; i < a; ++i) {
      for (long d = 0; d < b; ++d) {
        std::snprintf(path, sizeof path, "%s/d%04ld/f%06ld", root.c_str(), d, i);
        const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  } else if (mode == "race") {  // a times: a new folder and at once a file in it
    for (long i = 0; i < a; ++i) {
      std::snprintf(path, sizeof path, "%s/r%05ld", root.c_str(), i);
      ::mkdir(path, 0755);
      std::strcat(path, "/f");
      const int fd = ::open(path, O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
      ::usleep(10000);
    }
  }
  return 0;
}

pid_t Spawn(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& s : args)
      argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  return pid;
}

struct Counter {
  long added = 0, other = 0, errors = 0, lost = 0;
  std::vector<std::u16string> names;
  bool keepNames = false;
};

void Hook(fw::TDirectoryWatch& watch, Counter& c) {
  watch.OnNotify = [&c](fw::TObject*, fw::TWatchAction a, const std::u16string& name) {
    (a == fw::waAdded ? c.added : c.other)++;
    if (c.keepNames) c.names.push_back(name);
  };
  watch.OnError = [&c](fw::TObject*, std::int32_t code, const std::u16string&) {
    ++c.errors;
    if (code == 1022) ++c.lost;
  };
}

// Writes probe files into each folder until every one has been reported: then the whole tree
// is watched. Returns the seconds since start, or -1.
double AwaitReady(fw::TMessageLoop& loop, Counter& c, const fs::path& root,
                  const std::vector<fs::path>& folders, Clock::time_point start) {
  c.keepNames = true;
  std::vector<std::u16string> want;
  for (const auto& f : folders) {
    const fs::path rel = fs::relative(f, root);
    want.push_back(fw::Utf8ToUtf16(rel == "." ? "probe" : (rel / "probe").string()));
  }
  std::vector<bool> seen(folders.size());
  std::size_t left = folders.size();
  for (int round = 0; left > 0 && round < 3000; ++round) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (!seen[i]) std::ofstream(folders[i] / "probe", std::ios::app) << 'x';
    }
    loop.RunFor(round < 20 ? 1 : 10);
    for (const auto& n : c.names) {
      for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!seen[i] && n == want[i]) {
          seen[i] = true;
          --left;
        }
      }
    }
    c.names.clear();
  }
  c.keepNames = false;
  return left == 0 ? Seconds(Clock::now() - start) : -1;
}

long Arg(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) return Generate(argc, argv);
  const long files = Arg(argc, argv, "--files", 100000), dirs = Arg(argc, argv, "--dirs", 1000);
  const long treeDirs = Arg(argc, argv, "--tree", 20000), race = Arg(argc, argv, "--race", 200);
  const long idle = Arg(argc, argv, "--idle", 10);
  const fs::path scratch =
      fs::temp_directory_path() / ("fw-engine-bench-" + std::to_string(getpid()));
  fw::TMessageLoop loop;

  {  // 1. Burst across folders
    const fs::path root = scratch / "burst";
    char name[32];
    for (long d = 0; d < dirs; ++d) {
      std::snprintf(name, sizeof name, "d%04ld", d);
      fs::create_directories(root / name);
    }
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    AwaitReady(loop, c, root, {root / "d0000", root / name}, Clock::now());
    c = Counter{};
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const pid_t child = Spawn({argv[0], "--generate", "burst", root.string(),
                               std::to_string(files / dirs), std::to_string(dirs)});
    const long want = (files / dirs) * dirs;
    loop.RunUntil([&] { return c.added >= want; }, 120000);
    const double wall = Seconds(Clock::now() - t0), cpu = CpuSeconds() - cpu0;
    ::waitpid(child, nullptr, 0);
    std::printf(
        "burst: %ld of %ld Added delivered across %ld folders in %.2f s, CPU %.2f s, "
        "errors %ld (1022: %ld)\n",
        c.added, want, dirs, wall, cpu, c.errors, c.lost);
    watch.Stop();
  }

  {  // 2. Readiness of a large tree
    const fs::path root = scratch / "tree";
    std::vector<fs::path> probes{root};
    for (long d = 0; d < treeDirs; ++d) {
      const fs::path p = root / ("a" + std::to_string(d / 100)) / ("b" + std::to_string(d % 100));
      fs::create_directories(p);
      if (d % (treeDirs / 15 > 0 ? treeDirs / 15 : 1) == 0) probes.push_back(p);
    }
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    watch.Start();
    const double ready = AwaitReady(loop, c, root, probes, t0);
    std::printf("readiness: %ld folders watched in %.3f s, CPU %.2f s\n",
                treeDirs + treeDirs / 100 + 1, ready, CpuSeconds() - cpu0);
    watch.Stop();
  }

  {  // 3. Files created inside brand-new folders
    const fs::path root = scratch / "race";
    fs::create_directories(root);
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    c.keepNames = true;
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    loop.RunFor(100);
    const pid_t child = Spawn({argv[0], "--generate", "race", root.string(), std::to_string(race)});
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
      loop.RunFor(10);
    loop.RunFor(300);
    long filesSeen = 0;
    for (const auto& n : c.names)
      filesSeen += n.size() > 2 && n.substr(n.size() - 2) == u"/f";
    std::printf("new-folder race: %ld of %ld files reported\n", filesSeen, race);
    watch.Stop();
  }

  {  // 4. Idle
    const fs::path root = scratch / "burst";
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    loop.RunFor(1000);
    const long before = ContextSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const long after = ContextSwitches();
    std::printf("idle: %ld wake-ups of the engine's threads in %ld s\n", after - before, idle);
    watch.Stop();
  }
  fs::remove_all(scratch);
  return 0;
}
