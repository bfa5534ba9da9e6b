// A program for the crash test of settings.ini: rewrites the file it is given again and again,
// each version one value "<n>:<n % 3001 letters>", until it is killed. Says "writing" on its
// output once the first version is on disk.
#include <cstdio>

#include "app/settings_file.h"
#include "platform/console.h"
#include "platform/text.h"

int main(int argc, char** argv) {
  const auto args = fw::CommandLineArguments(argc, argv);
  if (args.empty()) return 2;
  fw::TSettingsFile store = fw::TSettingsFile::Load(args[0]);
  for (unsigned long n = 1;; ++n) {
    const auto letter = static_cast<char16_t>(u'a' + n % 26);
    store.WriteString(
        u"Settings", u"Value",
        fw::IntToU16(static_cast<long long>(n)) + u":" + std::u16string(n % 3001, letter));
    if (n == 1) {
      std::fputs("writing\n", stdout);
      std::fflush(stdout);
    }
  }
}
