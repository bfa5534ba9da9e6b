// Process-wide texts that start-up sets once and several parts of the program read.
#pragma once

#include <string>

namespace fw {

// CompanyName and ProductName of the program file ("HALVERN", "Foldwatch"), the "%d.%d" of its
// file version ("2.0"), and company and product joined by " - ".
extern std::u16string AppCompany;
extern std::u16string AppProduct;
extern std::u16string AppVersion;
extern std::u16string AppDisplayName;

// One character: the first of the user's list separator; "," until InitFieldSeparator.
extern std::u16string FieldSeparator;

// The format of the Datetime column.
inline constexpr char16_t kDefaultDateTimeFormat[] = u"yyyy-mm-dd hh:nn:ss";
extern std::u16string CurrentDateTimeFormat;

// The maker's web site; the help page is "help/<product>/" below it.
inline constexpr char16_t kMakerWebAddress[] = u"https://www.halvern.example/";

// Reads the program file's version strings into the four App texts. A program file without
// them leaves the texts empty (" - " as display name); the version is then "65535.65535".
void InitAppIdentity(const std::u16string& programFile);
void InitFieldSeparator();

}  // namespace fw
