// What finding lost changes costs and how much of them it finds, with foldwatch-cli as a user
// runs it:
//
//   fw_recovery_bench --cli build/bench/bin/foldwatch-cli [--only overflow,since]
//                     [--sizes 50000,200000] [--dirs 1000] [--since-files 100000]
//                     [--wait-s 600] [--explain 0]
//   fw_recovery_bench --walk DIR
//
// overflow: foldwatch-cli is stopped (SIGSTOP) while N files are created in a tree of 1,000
//   folders and then a tenth of them renamed and another tenth deleted; it is let go on
//   (SIGCONT). The rows it lists are replayed into the set of files it says exist; that set is
//   compared with the tree (net changes recovered), and the time from the resume to the last
//   row found by rescanning is set against a fresh walk of the same tree. --explain N prints up
//   to N files not listed and N listed but gone, each with the rows that name it.
// since: a tree of about 100,000 entries watched with --since-last-run, stopped, 1,000 changes
//   made, started again: the time to the last row found by rescanning.
// --walk: only a fresh walk of DIR (what a recovery is set against), its entries and seconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/tree_reader.h"
#include "watch/tree_recovery.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// foldwatch-cli with its output read line by line, each line with its arrival time.
class Cli {
 public:
  Cli(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    reader_ = std::thread([this, o = out[0], e = err[0]] { Read(o, e); });
  }
  ~Cli() {
    Stop();
    reader_.join();
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  struct Line {
    Clock::time_point at;
    std::string text;
  };
  // Lines from `from` on (stdout); waits at most timeoutMs for at least one more.
  std::vector<Line> Lines(std::size_t from) {
    std::lock_guard lock(mutex_);
    return {out_.begin() + static_cast<long>(std::min(from, out_.size())), out_.end()};
  }
  bool StderrHas(const std::string& part) {
    std::lock_guard lock(mutex_);
    return err_.find(part) != std::string::npos;
  }
  bool Ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  void Read(int o, int e) {
    std::string partial;
    pollfd fds[2] = {{o, POLLIN, 0}, {e, POLLIN, 0}};
    int open = 2;
    char buf[1 << 16];
    while (open > 0) {
      if (::poll(fds, 2, -1) < 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
          continue;
        }
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (i == 1) {
          err_.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        partial.append(buf, static_cast<std::size_t>(n));
        std::size_t at;
        while ((at = partial.find('\n')) != std::string::npos) {
          out_.push_back({now, partial.substr(0, at)});
          partial.erase(0, at + 1);
        }
      }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
  }

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Line> out_;
  std::string err_;
  bool ended_ = false;
};

// The files the rows say exist, replayed in order; the time of the last inferred row.
struct Listing {
  std::vector<std::string> raw;  // every row, for --explain
  std::set<std::string> files;
  std::string renamedOld;
  Clock::time_point lastInferred{};
  long inferred = 0, rows = 0;

  void Apply(const Cli::Line& line) {
    // time \t event \t path [\t inferred]
    const std::size_t a = line.text.find('\t');
    if (a == std::string::npos) return;
    const std::size_t b = line.text.find('\t', a + 1);
    if (b == std::string::npos) return;
    const std::size_t c = line.text.find('\t', b + 1);
    const std::string event = line.text.substr(a + 1, b - a - 1);
    const std::string path = line.text.substr(b + 1, c == std::string::npos ? c : c - b - 1);
    ++rows;
    raw.push_back(line.text);
    if (c != std::string::npos) {
      ++inferred;
      lastInferred = line.at;
    }
    if (event == "Added" || event == "RenamedNew") files.insert(path);
    if (event == "Removed") files.erase(path);
    if (event == "RenamedOld") files.erase(path);
  }
};

std::set<std::string> FilesIn(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.insert(e.path().string());
  }
  return files;
}

double FreshWalk(const fs::path& root, std::size_t* entries) {
  const auto t0 = Clock::now();
  fw::TTreeReader reader(fw::Utf8ToUtf16(root.string()));
  fw::TTreeSnapshot snap;
  fw::WalkTree(reader, true, snap, nullptr);
  const double s = Seconds(Clock::now() - t0);
  if (entries) *entries = snap.Count();
  return s;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd >= 0) ::close(fd);
}

struct OverflowRun {
  long dirs = 1000;
  int waitMs = 600000;
  int explain = 0;
};

// Up to `limit` of the files in `of` and not in `in`, each with the rows that name it.
void Explain(const char* what, const std::set<std::string>& of, const std::set<std::string>& in,
             const Listing& listing, int limit) {
  int shown = 0;
  for (const auto& f : of) {
    if (in.count(f) != 0) continue;
    if (++shown > limit) return;
    std::printf("%s: %s\n", what, f.c_str());
    for (const auto& r : listing.raw) {
      if (r.find(f) != std::string::npos) std::printf("    %s\n", r.c_str());
    }
  }
}

void Overflow(const std::string& cli, const fs::path& root, long files, const OverflowRun& run) {
  const long dirs = run.dirs;
  char name[64];
  for (long d = 0; d < dirs; ++d) {
    std::snprintf(name, sizeof name, "d%04ld", d);
    fs::create_directories(root / name);
  }
  Cli c(cli, {root.string()});
  if (!WaitFor([&] { return c.StderrHas("Watching"); }, 60000)) {
    std::printf("overflow %ld: foldwatch-cli did not get ready\n", files);
    return;
  }
  c.Signal(SIGSTOP);
  std::vector<std::string> made;
  made.reserve(static_cast<std::size_t>(files));
  for (long i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "/d%04ld/f%07ld", i % dirs, i);
    made.push_back(root.string() + name);
    Touch(made.back());
  }
  for (long i = 0; i < files; i += 10) {
    ::rename(made[static_cast<std::size_t>(i)].c_str(),
             (made[static_cast<std::size_t>(i)] + ".mv").c_str());
    ::unlink(made[static_cast<std::size_t>(i + 5 < files ? i + 5 : i)].c_str());
  }
  const std::set<std::string> final = FilesIn(root);
  const auto t0 = Clock::now();
  c.Signal(SIGCONT);
  Listing listing;
  std::size_t read = 0;
  auto caughtUp = [&] {
    for (const auto& line : c.Lines(read)) {
      listing.Apply(line);
      ++read;
    }
    return listing.files == final;
  };
  const bool complete = WaitFor(caughtUp, run.waitMs);
  std::size_t missing = 0, stale = 0;
  for (const auto& f : final)
    missing += listing.files.count(f) == 0 ? 1 : 0;
  for (const auto& f : listing.files)
    stale += final.count(f) == 0 ? 1 : 0;
  Explain("not listed", final, listing.files, listing, run.explain);
  Explain("listed but gone", listing.files, final, listing, run.explain);
  const double toLast = listing.inferred > 0 ? Seconds(listing.lastInferred - t0) : -1;
  std::size_t entries = 0;
  const double walk = FreshWalk(root, &entries);
  std::printf(
      "overflow %ld: 1022 %s; %zu files at the end, %zu not listed, %zu listed but gone: %.2f %% "
      "recovered%s; %ld rows (%ld inferred); resume to last inferred row %.2f s; fresh walk of "
      "the %zu entries %.2f s (%.2fx)\n",
      files, c.StderrHas("1022") ? "said" : "not said", final.size(), missing, stale,
      100.0 * (1.0 - static_cast<double>(missing + stale) / static_cast<double>(final.size())),
      complete ? "" : " (gave up waiting)", listing.rows, listing.inferred, toLast, entries, walk,
      toLast / walk);
  c.Stop();
}

void SinceLastRun(const std::string& cli, const fs::path& root, const fs::path& cache, long files) {
  const long dirs = 100;
  char name[64];
  for (long i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "d%03ld", i % dirs);
    if (i < dirs) fs::create_directories(root / name);
    std::snprintf(name, sizeof name, "/d%03ld/f%07ld", i % dirs, i);
    Touch(root.string() + name);
  }
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  {
    Cli first(cli, {root.string(), "--since-last-run"});
    WaitFor([&] { return first.StderrHas("Watching"); }, 60000);
    first.Stop();
  }
  // 1,000 changes: 400 new files, 300 deleted, 300 grown.
  for (long i = 0; i < 400; ++i) {
    std::snprintf(name, sizeof name, "/d%03ld/n%07ld", i % dirs, i);
    Touch(root.string() + name);
  }
  for (long i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "/d%03ld/f%07ld", (i * 97) % dirs, (i * 97) % files);
    const std::string path = root.string() + name;
    if (i < 300) {
      ::unlink(path.c_str());
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0 && ::write(fd, "x", 1) == 1) ::close(fd);
    }
  }
  const auto t0 = Clock::now();
  Cli second(cli, {root.string(), "--since-last-run"});
  Listing listing;
  std::size_t read = 0;
  WaitFor(
      [&] {
        for (const auto& line : second.Lines(read)) {
          listing.Apply(line);
          ++read;
        }
        return listing.inferred >= 1000;
      },
      120000);
  WaitFor([&] { return second.StderrHas("Watching"); }, 60000);
  std::printf(
      "since-last-run: %ld-entry tree, 1,000 changes while stopped: %ld inferred rows, the last "
      "%.2f s after the start\n",
      files + dirs, listing.inferred, Seconds(listing.lastInferred - t0));
  second.Stop();
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

bool Runs(int argc, char** argv, const char* scenario) {
  const std::string only = "," + Arg(argc, argv, "--only", "overflow,since") + ",";
  return only.find("," + std::string(scenario) + ",") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string walk = Arg(argc, argv, "--walk", ""); !walk.empty()) {
    std::size_t entries = 0;
    const double s = FreshWalk(walk, &entries);
    std::printf("walk: %zu entries in %.3f s\n", entries, s);
    return 0;
  }
  const std::string cli = Arg(argc, argv, "--cli", "build/bench/bin/foldwatch-cli");
  OverflowRun run;
  run.dirs = std::atol(Arg(argc, argv, "--dirs", "1000").c_str());
  run.waitMs = 1000 * std::atoi(Arg(argc, argv, "--wait-s", "600").c_str());
  run.explain = std::atoi(Arg(argc, argv, "--explain", "0").c_str());
  const fs::path scratch =
      fs::temp_directory_path() / ("fw-recovery-bench-" + std::to_string(getpid()));
  if (Runs(argc, argv, "overflow")) {
    std::string sizes = Arg(argc, argv, "--sizes", "50000,200000") + ",";
    for (std::size_t at; (at = sizes.find(',')) != std::string::npos; sizes.erase(0, at + 1)) {
      const long n = std::atol(sizes.substr(0, at).c_str());
      if (n <= 0) continue;
      Overflow(cli, scratch / ("overflow-" + std::to_string(n)), n, run);
      fs::remove_all(scratch / ("overflow-" + std::to_string(n)));
    }
  }
  if (Runs(argc, argv, "since")) {
    SinceLastRun(cli, scratch / "since", scratch / "cache",
                 std::atol(Arg(argc, argv, "--since-files", "100000").c_str()));
  }
  fs::remove_all(scratch);
  return 0;
}
