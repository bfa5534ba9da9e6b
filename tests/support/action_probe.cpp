// A program for action tests: records how it was started in "<its own name>.out" beside itself:
// the number of its arguments, then each argument on a line of its own, as bytes.
//
// When a folder "<its own name>.running" is beside it, it also notes how many copies of it run
// at once: it puts a file of its own in that folder while it runs (a moment), and appends the
// number of files it saw there to "<its own name>.together", a line per start.
//
// Arguments for a command that runs for a burst (--exec):
//   --read-stdin   appends what comes on standard input, up to its end, to "<own name>.in",
//                  after a line "run" (one such block per start)
//   --wait-for F   does not end before the file F exists, and then removes it (so that a test
//                  knows that it was seen)
//   --exit N       ends with exit status N
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// The number of copies that run now, this one among them.
void NoteTogether(const fs::path& self) {
  fs::path running = self;
  running.replace_extension(".running");
  std::error_code ec;
  if (!fs::is_directory(running, ec)) return;
  const fs::path mine = running / std::to_string(std::random_device{}());
  std::ofstream(mine).put('x');
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(running, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  // Long enough that copies started together overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fs::remove(mine, ec);
  fs::path together = self;
  together.replace_extension(".together");
  std::ofstream(together, std::ios::binary | std::ios::app)
      << (std::to_string(n) + "\n") << std::flush;
}

}  // namespace

int main(int argc, char** argv) try {
  const auto args = fw::CommandLineArguments(argc, argv);
  const fs::path self(fw::ProgramFilePath());
  fs::path out = self;
  out.replace_extension(".out");
  {
    std::ofstream file(out, std::ios::binary | std::ios::app);
    file << args.size() << "\n";
    for (const auto& a : args)
      file << fw::Utf16ToUtf8(a) << "\n";
  }
  NoteTogether(self);
  int status = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"--read-stdin") {
      const std::string input{std::istreambuf_iterator<char>(std::cin),
                              std::istreambuf_iterator<char>()};
      fs::path in = self;
      in.replace_extension(".in");
      std::ofstream(in, std::ios::binary | std::ios::app) << "run\n" << input << std::flush;
    } else if (args[i] == u"--wait-for" && i + 1 < args.size()) {
      const fs::path gate(args[++i]);
      std::error_code ec;
      for (int waited = 0; waited < 60000 && !fs::exists(gate, ec); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      fs::remove(gate, ec);
    } else if (args[i] == u"--exit" && i + 1 < args.size()) {
      status = std::stoi(fw::Utf16ToUtf8(args[++i]));
    }
  }
  return status;
} catch (const std::exception& e) {
  std::cerr << "fw_action_probe: " << e.what() << "\n";
  return 99;
}
