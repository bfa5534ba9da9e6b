#include "app/settings.h"

#include "platform/files.h"

namespace fw {

std::u16string SettingsFolder;
TSettingsFile SettingsFile;

std::u16string ChooseSettingsFolder(const std::u16string& programFolder,
                                    const std::u16string& userConfigFolder,
                                    const std::u16string& company, const std::u16string& product) {
  if (!programFolder.empty() && IsFolderWritable(programFolder)) {
    return IncludeTrailingPathDelimiter(programFolder);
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
