// foldwatch-cli, first form: watches a folder and prints each change until Ctrl+C.
#include <cstdio>
#include <string>

#include "platform/error.h"
#include "platform/message_loop.h"
#include "platform/text.h"
#include "watch/directory_watch.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: foldwatch-cli FOLDER\n");
    return 2;
  }
  fw::TMessageLoop loop;
  fw::TDirectoryWatch watch;
  watch.OnNotify = [](fw::TObject*, fw::TWatchAction action, const std::u16string& name) {
    std::string line = fw::Utf16ToUtf8(fw::WatchActionName(action).substr(2));
    line += '\t';
    fw::AppendUtf16AsUtf8(name, line);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  };
  watch.OnError = [](fw::TObject*, std::int32_t code, const std::u16string& text) {
    std::fprintf(stderr, "Error with code %d and description: %s\n", code,
                 fw::Utf16ToUtf8(text).c_str());
  };
  try {
    watch.SetDirectory(fw::Utf8ToUtf16(argv[1]));
    watch.Start();
  } catch (const fw::Exception& e) {
    std::fprintf(stderr, "%s\n", fw::Utf16ToUtf8(fw::ShownExceptionText(e.Message())).c_str());
    return 1;
  }
  fw::TStopSignalHandler stop(loop);
  loop.Run([] { std::fflush(stdout); });
  watch.Stop();
  std::fflush(stdout);
  return 0;
}
