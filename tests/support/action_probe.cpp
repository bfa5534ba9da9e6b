// A program for action tests: records how it was started in "<its own name>.out" beside itself:
// the number of its arguments, then each argument on a line of its own, as bytes.
#include <filesystem>
#include <fstream>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  const auto args = fw::CommandLineArguments(argc, argv);
  const std::filesystem::path self(fw::ProgramFilePath());
  std::filesystem::path out = self;
  out.replace_extension(".out");
  std::ofstream file(out, std::ios::binary | std::ios::app);
  file << args.size() << "\n";
  for (const auto& a : args)
    file << fw::Utf16ToUtf8(a) << "\n";
  return 0;
}
