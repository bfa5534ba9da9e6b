#include "app/settings.h"

#include "platform/files.h"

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

}  // namespace fw
