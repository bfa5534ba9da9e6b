// The least work a recursive inotify reader can do: the baseline that bench/compare_peers.py
// sets foldwatch-cli and inotifywait beside.
//
//   fw_raw_inotify DIR
//
// Adds a watch to DIR and to every folder below it, says "ready: N watches" on standard error,
// then writes one line per event to standard output, "EVENT PATH" (EVENT as inotifywait names
// it: CREATE, DELETE, MODIFY, MOVED_FROM, MOVED_TO, with ",ISDIR" for a folder; "Q_OVERFLOW"
// when the kernel's queue overflowed), with one write per read of the queue. A folder created
// or moved in gets a watch (with its subfolders); what it held before is not listed. Ends on
// SIGTERM or when its reader goes away.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

int g_fd = -1;
long g_watches = 0;

// Each watched folder's path, by watch descriptor: the paths in one block of text, and where
// each starts and how long it is (length 0: not watched). A path given up stays in the block.
std::string g_text;
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_paths;

std::string_view PathOf(int wd) {
  if (wd < 0 || static_cast<std::size_t>(wd) >= g_paths.size()) return {};
  return std::string_view(g_text).substr(g_paths[wd].first, g_paths[wd].second);
}

void AddWatch(const std::string& dir) {
  const int wd = inotify_add_watch(g_fd, dir.c_str(), kMask);
  if (wd < 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      std::fprintf(stderr, "fw_raw_inotify: %s: %s\n", dir.c_str(), std::strerror(errno));
    return;
  }
  if (static_cast<std::size_t>(wd) >= g_paths.size()) g_paths.resize(2 * wd + 1024);
  if (g_paths[wd].second == 0) ++g_watches;
  g_paths[wd] = {static_cast<std::uint32_t>(g_text.size()), static_cast<std::uint32_t>(dir.size())};
  g_text += dir;
}

// The folder and every folder below it, depth first, without recursion.
void AddTree(const std::string& top) {
  std::vector<std::string> todo{top};
  while (!todo.empty()) {
    const std::string dir = std::move(todo.back());
    todo.pop_back();
    AddWatch(dir);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (e->d_type == DT_DIR) todo.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
}

const char* EventName(std::uint32_t mask) {
  if (mask & IN_CREATE) return "CREATE";
  if (mask & IN_DELETE) return "DELETE";
  if (mask & IN_MODIFY) return "MODIFY";
  if (mask & IN_MOVED_FROM) return "MOVED_FROM";
  return "MOVED_TO";
}

bool WriteAll(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One read's events as lines; new folders get their watches.
void Decode(const char* buf, ssize_t len, std::string& out) {
  for (const char* p = buf; p < buf + len;) {
    inotify_event ev{};
    std::memcpy(&ev, p, sizeof ev);
    const char* name = p + sizeof ev;
    p += sizeof ev + ev.len;
    if (ev.mask & IN_Q_OVERFLOW) {
      out += "Q_OVERFLOW -\n";
      continue;
    }
    const std::string_view folder = PathOf(ev.wd);
    if (folder.empty()) continue;
    if (ev.mask & IN_IGNORED) {
      g_paths[ev.wd] = {0, 0};
      --g_watches;
      continue;
    }
    if ((ev.mask & kMask) == 0) continue;
    const std::string path = std::string(folder) + "/" + name;
    out += EventName(ev.mask);
    if (ev.mask & IN_ISDIR) out += ",ISDIR";
    out += ' ';
    out += path;
    out += '\n';
    if ((ev.mask & IN_ISDIR) && (ev.mask & (IN_CREATE | IN_MOVED_TO))) AddTree(path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fw_raw_inotify DIR\n");
    return 2;
  }
  std::string root = argv[1];
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  g_fd = inotify_init1(IN_CLOEXEC);
  if (g_fd < 0) {
    std::perror("fw_raw_inotify: inotify_init1");
    return 1;
  }
  AddTree(root);
  std::fprintf(stderr, "ready: %ld watches\n", g_watches);
  alignas(inotify_event) static char buf[1 << 16];
  std::string out;
  for (;;) {
    const ssize_t n = read(g_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::perror("fw_raw_inotify: read");
      return 1;
    }
    out.clear();
    Decode(buf, n, out);
    if (!WriteAll(out)) return 0;  // the reader went away
  }
}
