#include "app/app_globals.h"

#include "platform/error.h"
#include "platform/locale_info.h"
#include "platform/text.h"
#include "services/version_info.h"

namespace fw {

std::u16string AppCompany;
std::u16string AppProduct;
std::u16string AppVersion;
std::u16string AppDisplayName;
std::u16string FieldSeparator = u",";
std::u16string CurrentDateTimeFormat = kDefaultDateTimeFormat;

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

void InitFieldSeparator() {
  FieldSeparator = std::u16string(1, UserListSeparator());
}

}  // namespace fw
