// Who the program is: the texts that start-up reads from the program file's version strings
// once and that the window, the headless program and the maker's services read afterwards.
#pragma once

#include <string>

namespace fw {

// CompanyName and ProductName of the program file ("HALVERN", "Foldwatch"), the "%d.%d" of its
// file version ("2.0"), and company and product joined by " - ".
extern std::u16string AppCompany;
extern std::u16string AppProduct;
extern std::u16string AppVersion;
extern std::u16string AppDisplayName;

// The maker's web site; the help page is "help/<product>/" below it.
inline constexpr char16_t kMakerWebAddress[] = u"https://www.halvern.example/";

// Reads the program file's version strings into the four App texts. A program file without
// them leaves the texts empty (" - " as display name); the version is then "65535.65535".
void InitAppIdentity(const std::u16string& programFile);

}  // namespace fw
