// The engine on real folders, in process: what reaches OnNotify, how fast, at what CPU cost.
//
//   fw_engine_bench [--files 100000] [--dirs 1000] [--tree 20000] [--race 200] [--idle 10]
//                   [--renames 6000] [--only burst,snapshot,memory,ready,race,renames,idle]
//
// Changes are made by a child process (this program with --generate), so that the CPU figures
// of this process are the engine's own. Compare them with ../shared/bench's raw inotify
// reader on the same machine at the same time (bench/run-peers.sh does both).
#include <fcntl.h>
#include <signal.h>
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
  // Converts any steady_clock duration to fractional seconds, so 1500 ms gives 1.5.
  return std::chrono::duration<double>(d).count();
}

double CpuSeconds() {
  // User plus system time of the whole process, with every thread included, summed from whole
  // seconds and microseconds. The generator child's time is not part of it because the child is a
  // separate process.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long RssKb() {
  // Reads the VmRSS line of /proc/self/status, whose value is in kB. atol skips the spaces after
  // the colon, and 0 comes back when the line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Wake-ups of every thread of the process but the calling one.
long ContextSwitches() {
  long total = 0;
  // The calling thread's own id, so that the loop below can leave out the thread that sleeps
  // during the idle measurement and count only the others.
  const std::string self = std::to_string(::gettid());
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        // Voluntary and involuntary switches are both added. The number is read from just after
        // the colon.
        total += std::atol(line.c_str() + line.find(':') + 1);
      }
    }
  }
  return total;
}

// The child: makes the changes with plain system calls, as fast as it can.
int Generate(int argc, char** argv) {
  // The argv layout is the one Spawn passes: [0] program, [1] --generate, [2] mode, [3] root, [4]
  // a, and [5] an optional b, which is 0 when absent.
  const std::string mode = argv[2], root = argv[3];
  const long a = std::atol(argv[4]), b = argc > 5 ? std::atol(argv[5]) : 0;
  char path[4096];
  if (mode == "burst") {  // a files in each of b folders
    // The folder index varies fastest, so files arrive round-robin: f000000 in every folder, then
    // f000001 in every folder, and so on.
    for (long i = 0; i < a; ++i) {
      for (long d = 0; d < b; ++d) {
        std::snprintf(path, sizeof path, "%s/d%04ld/f%06ld", root.c_str(), d, i);
        // O_EXCL makes an existing file fail to open instead of being reopened, and a failed open
        // is simply skipped.
        const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
  } else if (mode == "rename") {  // f0..f(a-1) renamed to g0..g(a-1) in one folder
    char to[4096];
    for (long i = 0; i < a; ++i) {
      std::snprintf(path, sizeof path, "%s/f%ld", root.c_str(), i);
      std::snprintf(to, sizeof to, "%s/g%ld", root.c_str(), i);
      ::rename(path, to);
    }
  } else if (mode == "write") {  // appends to one file for b milliseconds
    // In this mode root names the file itself, and a is not used.
    const int fd = ::open(root.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0644);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(b);
    while (fd >= 0 && std::chrono::steady_clock::now() < end) {
      if (::write(fd, "x", 1) < 0) break;
    }
    if (fd >= 0) ::close(fd);
  } else if (mode == "race") {  // a times: a new folder and at once a file in it
    for (long i = 0; i < a; ++i) {
      std::snprintf(path, sizeof path, "%s/r%05ld", root.c_str(), i);
      ::mkdir(path, 0755);
      // The file follows its folder with no pause in between. The 10 ms sleep only separates one
      // pair from the next.
      std::strcat(path, "/f");
      const int fd = ::open(path, O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) ::close(fd);
      ::usleep(10000);
    }
  }
  return 0;
}

pid_t Spawn(const std::vector<std::string>& args) {
  // The child runs this same program again through /proc/self/exe, so args must start with argv[0]
  // and --generate. Exit status 127 means the exec failed.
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
  // Tallies of OnNotify and OnError calls. lost counts the errors with code 1022, and those errors
  // are also counted in errors. names fills only while keepNames is set.
  long added = 0, other = 0, errors = 0, lost = 0;
  std::vector<std::u16string> names;
  bool keepNames = false;
};

void Hook(fw::TDirectoryWatch& watch, Counter& c) {
  // Both handlers hold c by reference, so c must outlive every delivery from the watch.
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
  // Names are collected only for the length of this wait and switched off again before returning.
  c.keepNames = true;
  std::vector<std::u16string> want;
  for (const auto& f : folders) {
    const fs::path rel = fs::relative(f, root);
    // Expected names are relative to root: root itself gives probe, and a folder a3/b7 gives
    // a3/b7/probe.
    want.push_back(fw::Utf8ToUtf16(rel == "." ? "probe" : (rel / "probe").string()));
  }
  std::vector<bool> seen(folders.size());
  std::size_t left = folders.size();
  // At most 3000 rounds: 20 rounds of 1 ms, then 10 ms each, so about 30 s (20 + 2980 × 10 ms)
  // before -1 is returned.
  for (int round = 0; left > 0 && round < 3000; ++round) {
    for (std::size_t i = 0; i < folders.size(); ++i) {
      // Each round appends again to the probe of every folder not yet seen, so a folder that
      // became watched after an earlier write still gets a fresh change.
      if (!seen[i]) std::ofstream(folders[i] / "probe", std::ios::app) << 'x';
    }
    loop.RunFor(round < 20 ? 1 : 10);
    for (const auto& n : c.names) {
      for (std::size_t i = 0; i < folders.size(); ++i) {
        // Only exact name matches count. Names of any other change are dropped by the clear below.
        if (!seen[i] && n == want[i]) {
          seen[i] = true;
          --left;
        }
      }
    }
    c.names.clear();
  }
  c.keepNames = false;
  // The time runs from the caller's start point, not from the first probe write.
  return left == 0 ? Seconds(Clock::now() - start) : -1;
}

// Whether the scenario is to run: all of them unless --only names some.
bool Runs(int argc, char** argv, const char* scenario) {
  // A trailing --only with no value after it is ignored, and then every scenario runs.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--only") == 0) {
      // Commas on both sides prevent partial matches: --only race,idle gives ,race,idle, which
      // holds ,race, but not ,ace,.
      return ("," + std::string(argv[i + 1]) + ",").find("," + std::string(scenario) + ",") !=
             std::string::npos;
    }
  }
  return true;
}

long Arg(int argc, char** argv, const char* name, long fallback) {
  // The first occurrence wins. atol turns a non-number into 0, and a flag at the very end, with no
  // value, falls back.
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
  const long renames = Arg(argc, argv, "--renames", 6000);
  // The pid in the folder name keeps simultaneous runs apart. The whole folder is removed at the
  // end of main.
  const fs::path scratch =
      fs::temp_directory_path() / ("fw-engine-bench-" + std::to_string(getpid()));
  fw::TMessageLoop loop;

  // The burst across folders: `files` new files spread over `dirs` folders made beforehand,
  // written by a child process while `watch` watches them.
  struct TBurst {
    Counter c;
    // want is the number of files the child creates. wall and cpu cover the span from spawning the
    // child until want Added arrive or the wait runs out.
    long want = 0;
    double wall = 0, cpu = 0;
  };
  auto makeBurstFolders = [&](const fs::path& root) {
    // Each folder is removed and made again empty, so O_EXCL in the child never meets files left
    // from an earlier round.
    char name[32];
    for (long d = 0; d < dirs; ++d) {
      std::snprintf(name, sizeof name, "d%04ld", d);
      fs::remove_all(root / name);
      fs::create_directories(root / name);
    }
    // After the loop, name holds the last folder, d0999 for 1000 folders. That folder serves as
    // the second readiness probe.
    return root / name;
  };
  auto runBurst = [&](fw::TDirectoryWatch& watch, const fs::path& root, const fs::path& last) {
    TBurst b;
    Hook(watch, b.c);
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    // Probing the first and last folders confirms coverage before timing starts.
    AwaitReady(loop, b.c, root, {root / "d0000", last}, Clock::now());
    // The reset keeps probe events out of the burst counts and also clears keepNames.
    b.c = Counter{};
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const pid_t child = Spawn({argv[0], "--generate", "burst", root.string(),
                               std::to_string(files / dirs), std::to_string(dirs)});
    // Integer division drops the remainder: 100000 files over 1000 folders is 100 each, so want is
    // 100000, but 1050 files over 1000 folders is 1 each, so want is 1000.
    b.want = (files / dirs) * dirs;
    // Stops at want Added or after 120 s, whichever comes first. On a timeout, added stays below
    // want in the printout.
    loop.RunUntil([&] { return b.c.added >= b.want; }, 120000);
    b.wall = Seconds(Clock::now() - t0);
    b.cpu = CpuSeconds() - cpu0;
    ::waitpid(child, nullptr, 0);
    watch.Stop();
    return b;
  };

  if (Runs(argc, argv, "burst")) {  // 1. Burst across folders
    const fs::path root = scratch / "burst";
    fw::TDirectoryWatch watch;
    const TBurst b = runBurst(watch, root, makeBurstFolders(root));
    std::printf(
        "burst: %ld of %ld Added delivered across %ld folders in %.2f s, CPU %.2f s, "
        "errors %ld (1022: %ld)\n",
        b.c.added, b.want, dirs, b.wall, b.cpu, b.c.errors, b.c.lost);
  }

  if (Runs(argc, argv, "snapshot")) {  // The snapshot's cost: bursts with and without it
    const fs::path root = scratch / "snap";
    // Six rounds alternate: kept on rounds 0, 2 and 4, not kept on rounds 1, 3 and 5, each on
    // freshly emptied folders.
    for (int round = 0; round < 6; ++round) {
      const bool keep = round % 2 == 0;
      fw::TDirectoryWatch watch;
      watch.SetKeepSnapshot(keep);
      const TBurst b = runBurst(watch, root, makeBurstFolders(root));
      std::printf("snapshot %s: %ld of %ld Added in %.2f s, CPU %.2f s, 1022: %ld\n",
                  keep ? "kept   " : "not kept", b.c.added, b.want, b.wall, b.cpu, b.c.lost);
    }
  }

  if (Runs(argc, argv, "memory")) {  // The snapshot's memory on the readiness tree with files
    const fs::path root = scratch / "memtree";
    // With 20000 folders this makes a0..a199, each holding b0..b99, with three one-byte files in
    // every leaf folder and three more at root.
    for (long d = 0; d < treeDirs; ++d) {
      const fs::path p = root / ("a" + std::to_string(d / 100)) / ("b" + std::to_string(d % 100));
      fs::create_directories(p);
      for (int f = 0; f < 3; ++f)
        std::ofstream(p / ("f" + std::to_string(f))) << 'x';
    }
    for (int f = 0; f < 3; ++f)
      std::ofstream(root / ("f" + std::to_string(f))) << 'x';
    for (const bool keep : {false, true}) {
      // RSS is read before the watch exists and again once it reports the root probe, so the
      // difference is what starting and readying the watch added.
      const long before = RssKb();
      fw::TDirectoryWatch watch;
      watch.SetKeepSnapshot(keep);
      Counter c;
      Hook(watch, c);
      watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
      watch.Start();
      AwaitReady(loop, c, root, {root}, Clock::now());
      const long during = RssKb();
      watch.Stop();
      std::printf("memory, snapshot %s: RSS %+ld kB while watching", keep ? "kept" : "not kept",
                  during - before);
      // Read after Stop. Snapshot details are printed only when TakeLastSnapshot yields one.
      if (auto snap = watch.TakeLastSnapshot()) {
        const std::size_t n = snap->Count();
        std::printf("; snapshot %zu entries, %zu bytes, %.1f bytes an entry (names included)", n,
                    snap->MemoryBytes(),
                    static_cast<double>(snap->MemoryBytes()) / static_cast<double>(n));
      }
      std::printf("\n");
    }
  }

  if (Runs(argc, argv, "ready")) {  // 2. Readiness of a large tree
    const fs::path root = scratch / "tree";
    std::vector<fs::path> probes{root};
    for (long d = 0; d < treeDirs; ++d) {
      const fs::path p = root / ("a" + std::to_string(d / 100)) / ("b" + std::to_string(d % 100));
      fs::create_directories(p);
      // Picks about 15 evenly spaced probe folders besides root. With 20000 folders the step is
      // 1333, giving d = 0, 1333, …, 19995: 16 folders, or 17 probes with root. Fewer than 15
      // folders gives a step of 1.
      if (d % (treeDirs / 15 > 0 ? treeDirs / 15 : 1) == 0) probes.push_back(p);
    }
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    // Stays -1 if OnProgress never reports Complete before the printout.
    double said = -1;
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    // Set after t0, so its time is measured from the same point as readiness.
    watch.OnProgress = [&](fw::TObject*, const fw::TWatchProgress& p) {
      if (p.Complete) said = Seconds(Clock::now() - t0);
    };
    watch.Start();
    const double ready = AwaitReady(loop, c, root, probes, t0);
    // The folder count is leaves plus a-folders plus root, e.g. 20000 + 200 + 1 = 20201.
    std::printf(
        "readiness: %ld folders watched in %.3f s (OnProgress said complete at %.3f s), "
        "CPU %.2f s\n",
        treeDirs + treeDirs / 100 + 1, ready, said, CpuSeconds() - cpu0);
    watch.Stop();
  }

  if (Runs(argc, argv, "race")) {  // 3. Files created inside brand-new folders
    const fs::path root = scratch / "race";
    fs::create_directories(root);
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    c.keepNames = true;
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    // Gives the watch 100 ms after Start before the first folder appears.
    loop.RunFor(100);
    const pid_t child = Spawn({argv[0], "--generate", "race", root.string(), std::to_string(race)});
    int status = 0;
    // Polls the child with WNOHANG so the loop keeps delivering while the child runs, then allows
    // 300 ms more for late deliveries.
    while (::waitpid(child, &status, WNOHANG) == 0)
      loop.RunFor(10);
    loop.RunFor(300);
    long filesSeen = 0;
    for (const auto& n : c.names)
      filesSeen += n.size() > 2 && n.substr(n.size() - 2) == u"/f";
    std::printf("new-folder race: %ld of %ld files reported\n", filesSeen, race);
    watch.Stop();
  }

  if (Runs(argc, argv, "renames")) {  // 5. Renames inside one folder while other processes write
                                      // elsewhere in the tree
    const fs::path root = scratch / "renames";
    fs::create_directories(root / "r");
    fs::create_directories(root / "w");
    for (long i = 0; i < renames; ++i)
      std::ofstream(root / "r" / ("f" + std::to_string(i)));
    fw::TDirectoryWatch watch;
    std::vector<std::pair<fw::TWatchAction, std::u16string>> got;
    watch.OnNotify = [&got](fw::TObject*, fw::TWatchAction a, const std::u16string& name) {
      // Only names under r/ are kept, so the writers' changes in w/ stay out of the pairing.
      if (name.rfind(u"r/", 0) == 0) got.emplace_back(a, name);
    };
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    loop.RunFor(300);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
      // Each writer appends to w/w0 or w/w1 for up to 60 s. They are ended with SIGTERM once the
      // renames are in.
      writers.push_back(Spawn({argv[0], "--generate", "write",
                               (root / "w" / ("w" + std::to_string(w))).string(), "0", "60000"}));
    }
    loop.RunFor(100);
    const pid_t renamer =
        Spawn({argv[0], "--generate", "rename", (root / "r").string(), std::to_string(renames)});
    // Two rows are expected per rename, old then new, so the wait is for 2 × renames rows or 60 s.
    loop.RunUntil([&] { return static_cast<long>(got.size()) >= 2 * renames; }, 60000);
    for (pid_t w : writers)
      ::kill(w, SIGTERM);
    for (pid_t w : writers)
      ::waitpid(w, nullptr, 0);
    ::waitpid(renamer, nullptr, 0);
    long paired = 0;
    // A pair is a waRenamedOld directly followed by a waRenamedNew. The index then skips the new
    // row so it is not reused.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
      if (got[i].first == fw::waRenamedOld && got[i + 1].first == fw::waRenamedNew) {
        ++paired;
        ++i;
      }
    }
    std::printf("renames while others write: %ld of %ld paired, %ld split\n", paired, renames,
                renames - paired);
    watch.Stop();
  }

  if (Runs(argc, argv, "idle")) {  // 5. Idle (in the folder of the burst)
    const fs::path root = scratch / "burst";
    fw::TDirectoryWatch watch;
    Counter c;
    Hook(watch, c);
    watch.SetDirectory(fw::Utf8ToUtf16(root.string()));
    watch.Start();
    // Lets start-up work finish for one second before counting begins.
    loop.RunFor(1000);
    // This thread sleeps between the two readings, and ContextSwitches leaves it out, so only the
    // other threads' wake-ups are counted.
    const long before = ContextSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const long after = ContextSwitches();
    std::printf("idle: %ld wake-ups of the engine's threads in %ld s\n", after - before, idle);
    watch.Stop();
  }
  fs::remove_all(scratch);
  return 0;
}
