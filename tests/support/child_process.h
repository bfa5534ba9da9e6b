// A program started by a test, with its output collected as it comes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fw::test {

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // ends the program if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program with these arguments (the program's own name is added).
  bool Start(const std::u16string& program, const std::vector<std::u16string>& args);

  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until pred(stdout) (or pred(stderr)) holds or the time is up.
  bool WaitForStdout(const std::function<bool(const std::string&)>& pred, int timeoutMs = 10000);
  bool WaitForStderr(const std::function<bool(const std::string&)>& pred, int timeoutMs = 10000);

  // Linux: SIGINT (or SIGTERM); Windows: the program is ended (no console to signal here).
  void Interrupt(bool terminate = false);
  // Linux: stops the program where it is (SIGSTOP) or lets it go on (SIGCONT). False on
  // Windows, where tests do not need it.
  bool Pause(bool paused);
  // Ends the program at once, without a chance to clean up (SIGKILL, TerminateProcess).
  void Kill();
  // The exit code, or -1 when the program has not ended within the time.
  int Wait(int timeoutMs = 10000);

 private:
  // Called by the reader threads.
  void Collect(bool fromStderr, const char* data, std::size_t n);

  struct Native;
  std::unique_ptr<Native> native_;
  mutable std::mutex output_mutex_;
  std::string out_, err_;
};

// A file name given as UTF-8 bytes (on Linux: any bytes) as a path of this platform.
std::filesystem::path PathFromUtf8(std::string_view bytes);

// A path of the build machine as the program under test sees it: unchanged on Linux; under
// Wine a Unix path becomes its Z: drive form.
std::u16string TestPath(const std::string& buildPath);

}  // namespace fw::test
