#include "services/app_identity.h"

#include "platform/error.h"
#include "platform/text.h"
#include "services/version_info.h"

namespace fw {

std::u16string AppCompany;
std::u16string AppProduct;
std::u16string AppVersion;
std::u16string AppDisplayName;

void InitAppIdentity(const std::u16string& programFile) {
  TEXEVersionData data;
  try {
    ReadEXEVersionData(programFile, data);
  } catch (const Exception&) {
    // The program always carries its version resource; without one the texts stay empty.
  }
  AppCompany = data.CompanyName;
  AppProduct = data.ProductName;
  const std::uint32_t ms = ReadFileVersionMS(programFile);
  AppVersion = IntToU16(ms >> 16) + u"." + IntToU16(ms & 0xFFFF);
  AppDisplayName = AppCompany + u" - " + AppProduct;
}

}  // namespace fw
