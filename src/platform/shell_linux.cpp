// Starting programs on Linux: an argument vector, never a shell command line.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/spawn_linux.h"
#include "platform/text.h"

extern char** environ;

namespace fw {
namespace {

std::mutex g_children_mutex;
std::vector<pid_t> g_children;

// Started programs are not waited for; their ends are collected later, so none stays a zombie.
void ReapFinished() {
  std::erase_if(g_children, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Starts argv[0] (looked up in PATH only when `search` is given and it has no "/"), detached
// from our terminal and session: no shared input or output, default signal handling, its own
// session. 0 or the error number.
int StartProcess(const std::vector<std::string>& args, bool search, pid_t& pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  SetSignalsAsFromAShell(attr, POSIX_SPAWN_SETSID);

  search = search && args[0].find('/') == std::string::npos;
  const int rc = search ? ::posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ)
                        : ::posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return rc;
}

// Runs a program that is not waited for; its end is collected later, here or by `started`.
bool Spawn(const std::vector<std::string>& args, bool search, TProcess* started = nullptr) {
  pid_t pid = 0;
  const int rc = StartProcess(args, search, pid);
  std::lock_guard lock(g_children_mutex);
  ReapFinished();
  if (rc != 0) return false;
  if (started != nullptr) {
    *started = TProcess::Adopt(pid);
  } else {
    g_children.push_back(pid);
  }
  return true;
}

bool OpenWithParameter(const std::u16string& file, const std::u16string& parameter,
                       TProcess* started) {
  const std::string path = Utf16ToUtf8(file);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
    // Exactly the file that was checked: a name without "/" is the one in the current folder,
    // never another of the same name in PATH.
    return Spawn({path, Utf16ToUtf8(parameter)}, false, started);
  }
  // A document: opened by the desktop's program for it, as Windows opens it (a document gets
  // no parameters there either). "./" keeps a name that begins with "-" from being an option.
  return Spawn({"xdg-open", path.empty() || path[0] == '/' ? path : "./" + path}, true, started);
}

}  // namespace

bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter) {
  return OpenWithParameter(file, parameter, nullptr);
}

bool ShellOpenWithParameter(const std::u16string& file, const std::u16string& parameter,
                            TProcess& started) {
  return OpenWithParameter(file, parameter, &started);
}

bool ShellStartProgram(const std::u16string& file) {
  return Spawn({Utf16ToUtf8(file)}, false);
}

void ShellExploreFolder(const std::u16string& folder, const std::u16string& /*item*/) {
  Spawn({"xdg-open", Utf16ToUtf8(folder)}, true);
}

bool ShellOpenWebPage(const std::u16string& address) {
  return Spawn({"xdg-open", Utf16ToUtf8(address)}, true);
}

bool ShellOpenTextFile(const std::u16string& path) {
  return Spawn({"xdg-open", Utf16ToUtf8(path)}, true);
}

std::string LocalFileUri(const std::u16string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char byte : Utf16ToUtf8(path)) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += byte;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace fw
