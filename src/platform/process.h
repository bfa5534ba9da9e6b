// Programs started with an argument vector (never through a shell) and waited for without
// blocking: foldwatch-cli's --exec command and its actions when they are held in check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw {

class TProcess {
 public:
  TProcess();
  // A program that still runs is left running: only our handles to it are let go. Standard
  // input it has not read yet is given up.
  ~TProcess();
  TProcess(TProcess&&) noexcept;
  TProcess& operator=(TProcess&&) noexcept;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  // Starts args[0] with the rest as its arguments: a name without a path delimiter is looked up
  // in PATH (see FindProgram). The program writes to our standard output and error; its
  // standard input is a pipe that gets `input` and then its end, written beside the caller (a
  // program that never reads it does not hold us up). 0, or the system's error code.
  std::int32_t Start(const std::vector<std::u16string>& args, std::string input);

  // Whether a program was started and has not been seen ending yet.
  bool Running() const;
  // Looks, without waiting, whether the program has ended; then its exit code (a program ended
  // by a signal: 128 + the signal's number) and true.
  bool Ended(int& exitCode);
  // The program's id (shown to the user), 0 before a start.
  std::int64_t Id() const;

  // A program started elsewhere (Linux: its pid; Windows: its process HANDLE, which this object
  // then owns).
  static TProcess Adopt(std::intptr_t native);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// The full path of the program that Start would run for `name`: a name with a path delimiter
// when it is such a file, else the first of that name in PATH (Windows: the system's search, with
// ".exe" added to a name without an extension); empty when there is none.
std::u16string FindProgram(const std::u16string& name);

}  // namespace fw
