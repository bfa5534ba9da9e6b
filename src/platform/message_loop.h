// A message loop for a thread that owns utility windows and has no GUI toolkit: the CLI, tests
// and benchmarks.
#pragma once

#include <functional>
#include <memory>

namespace fw {

class TMessageLoop {
 public:
  TMessageLoop();  // on the thread that will run the loop
  ~TMessageLoop();
  TMessageLoop(const TMessageLoop&) = delete;
  TMessageLoop& operator=(const TMessageLoop&) = delete;

  // Delivers messages until Quit, which is seen within a moment even while a long queue waits
  // (the rest of it is not delivered). onIdle runs after each round of delivery: when
  // everything waiting was delivered, and every 20 ms or so while much waits.
  void Run(const std::function<void()>& onIdle = {});

  // Delivers messages until done() is true (checked after every wake-up) or timeoutMs passed.
  // Returns done().
  bool RunUntil(const std::function<bool()>& done, int timeoutMs);

  // Delivers messages for timeoutMs.
  void RunFor(int timeoutMs);

  // Ends Run from any thread, or from a signal handler.
  void Quit();

 private:
  friend class TStopSignalHandler;
  struct Native;
  std::unique_ptr<Native> native_;
};

// Ctrl+C, SIGINT and SIGTERM (Windows: the console control events) call loop.Quit() once the
// handler is installed; the previous handler is restored by the destructor.
class TStopSignalHandler {
 public:
  explicit TStopSignalHandler(TMessageLoop& loop);
  ~TStopSignalHandler();
  TStopSignalHandler(const TStopSignalHandler&) = delete;
  TStopSignalHandler& operator=(const TStopSignalHandler&) = delete;
};

}  // namespace fw
