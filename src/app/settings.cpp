#include "app/settings.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"

namespace fw {

std::u16string SettingsFolder;
TSettingsFile SettingsFile;

std::u16string ChooseSettingsFolder(const std::u16string& programFolder,
                                    const std::u16string& userConfigFolder,
                                    const std::u16string& company, const std::u16string& product) {
  // A program installed with its data elsewhere (Linux: <prefix>/bin beside
  // <prefix>/share/foldwatch) is not a portable one, even for a user who may write there.
  std::u16string beside = IncludeTrailingPathDelimiter(programFolder);
  if (!programFolder.empty() && ProgramDataFolderOf(beside) == beside &&
      IsFolderWritable(programFolder)) {
    return beside;
  }
  // The configuration folder itself may not exist yet on a new Linux account.
  CreateFolder(userConfigFolder);
  const std::u16string companyFolder = IncludeTrailingPathDelimiter(userConfigFolder) + company;
  CreateFolder(companyFolder);
  const std::u16string productFolder = IncludeTrailingPathDelimiter(companyFolder) + product;
  CreateFolder(productFolder);
  return IncludeTrailingPathDelimiter(productFolder);
}

namespace {

std::u16string Numbered(const char16_t* key, std::size_t number) {
  return key + IntToU16(static_cast<long long>(number));
}

// The number after `key` in `name` ("Directory12": 12), 0 when it is not that key numbered.
std::size_t NumberAfter(std::u16string_view name, std::u16string_view key) {
  if (name.size() <= key.size() || name.size() > key.size() + 6) return 0;
  if (!SameTextAscii(name.substr(0, key.size()), key)) return 0;
  std::size_t number = 0;
  for (const char16_t c : name.substr(key.size())) {
    if (c < u'0' || c > u'9') return 0;
    number = number * 10 + static_cast<std::size_t>(c - u'0');
  }
  return number;
}

}  // namespace

TSourceKind SourceKindOfSetting(std::u16string_view value) {
  if (value == SettingOfSourceKind(TSourceKind::Inotify)) return TSourceKind::Inotify;
  if (value == SettingOfSourceKind(TSourceKind::Fanotify)) return TSourceKind::Fanotify;
  return TSourceKind::Auto;
}

const char16_t* SettingOfSourceKind(TSourceKind kind) {
  switch (kind) {
    case TSourceKind::Inotify:
      return u"inotify";
    case TSourceKind::Fanotify:
      return u"fanotify";
    case TSourceKind::Auto:
      break;
  }
  return u"auto";
}

std::vector<TWatchRoot> ReadMoreFolders(const TSettingsFile& store) {
  std::vector<TWatchRoot> folders;
  for (std::size_t number = 2;; ++number) {
    const auto folder = store.Value(kSettingsSection, Numbered(kDirectoryKey, number));
    if (!folder || folder->empty()) break;
    const auto subtree = store.Value(kSettingsSection, Numbered(kSubdirectoriesKey, number));
    folders.push_back({*folder, subtree.value_or(kOn) != kOff});
  }
  return folders;
}

void WriteMoreFolders(TSettingsFile& store, const std::vector<TWatchRoot>& folders) {
  std::vector<TSettingsFile::TChange> changes;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    changes.push_back({Numbered(kDirectoryKey, i + 2), folders[i].Folder});
    changes.push_back({Numbered(kSubdirectoriesKey, i + 2), OnOff(folders[i].Subtree)});
  }
  // Every numbered key beyond them goes, also after a gap left by hand.
  for (const auto& name : store.KeyNames(kSettingsSection)) {
    const std::size_t number =
        std::max(NumberAfter(name, kDirectoryKey), NumberAfter(name, kSubdirectoriesKey));
    if (number >= folders.size() + 2) changes.push_back({name, std::nullopt});
  }
  store.WriteChanges(kSettingsSection, changes);
}

}  // namespace fw
