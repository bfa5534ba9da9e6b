// The language files: LanguageCodes.csv (any encoding) and a language file, written into a
// Languages folder of their own, loaded as at start-up and looked up. A text the file does not
// translate comes back as it was.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fuzz/fuzz_targets.h"
#include "i18n/language.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

// A folder of its own for the process, removed when it ends.
struct TFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("fw-fuzz-language-" + std::to_string(std::random_device{}()));
  TFolder() { std::filesystem::create_directories(path / "Languages"); }
  ~TFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& Folder() {
  static const TFolder folder;
  return folder.path;
}

void Write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int FuzzLanguageFiles(const std::uint8_t* data, std::size_t size) {
  const auto parts = SplitInput(data, size, 3);
  const auto languages = Folder() / "Languages";
  Write(languages / "LanguageCodes.csv", parts[0]);
  Write(languages / "Fuzz.lang.txt", parts.size() > 1 ? parts[1] : std::string_view());
  LoadLanguage(Folder().u16string(), 1031);
  const std::u16string key = parts.size() > 2 ? Utf8ToUtf16(parts[2]) : u"Start";
  const std::u16string shown = TranslateText(key);
  if (LanguageState().LanguageFile.empty()) FW_FUZZ_CHECK(shown == key);
  const std::u16string absent = u"\x01 no such text \x02";
  if (parts.size() < 2 || parts[1].find("no such text") == std::string_view::npos) {
    FW_FUZZ_CHECK(TranslateText(absent) == absent);
  }
  return 0;
}

}  // namespace fw::fuzz
