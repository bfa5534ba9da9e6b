// The update store on both platforms (registry under Wine, an INI file on Linux), the machine
// identifier and the system's description.
#include <gtest/gtest.h>

#include <regex>

#include "platform/machine_id.h"
#include "platform/os_description.h"
#include "platform/text.h"
#include "platform/update_store.h"
#include "services/service_host.h"
#include "support/test_store.h"

namespace fw {
namespace {

// Values written through one TUpdateStore are read back by a second one on the same location. A
// later write replaces an earlier one, an empty value stays distinct from a missing one, and a
// name in another section is a separate value.
TEST(UpdateStore, ValuesAreKeptFromRunToRun) {
  test::TestStore store;
  {
    TUpdateStore s(store.Location());
    EXPECT_FALSE(s.ReadString(u"Settings", u"ShowUpdate").has_value());
    s.WriteString(u"Settings", u"ShowUpdate", u"1");
    s.WriteString(u"Settings", u"CurrentVersion", u"2.1 ünïcödé €");
    s.WriteString(u"Settings", u"ShowUpdate", u"0");  // replaced
    s.WriteString(u"Settings", u"LastUpdateCheck", u"");
    s.WriteString(u"Other", u"ShowUpdate", u"7");
  }
  TUpdateStore s(store.Location());  // the next run
  EXPECT_EQ(s.ReadString(u"Settings", u"ShowUpdate"), u"0");
  EXPECT_EQ(s.ReadString(u"Settings", u"CurrentVersion"), u"2.1 ünïcödé €");
  EXPECT_EQ(s.ReadString(u"Settings", u"LastUpdateCheck"), u"");  // empty is not missing
  EXPECT_EQ(s.ReadString(u"Other", u"ShowUpdate"), u"7");
  EXPECT_FALSE(s.ReadString(u"Settings", u"CurrentURL").has_value());
  // Once the store is deleted, a new store on the same location finds nothing.
  EXPECT_TRUE(DeleteUpdateStore(store.Location()));
  EXPECT_FALSE(TUpdateStore(store.Location()).ReadString(u"Settings", u"ShowUpdate").has_value());
}

// Only checks that both names appear somewhere in the location.
TEST(UpdateStore, TheProgramsStoreIsNamedAfterCompanyAndProduct) {
  const std::u16string location = UpdateStoreLocation(u"HALVERN", u"Foldwatch");
  EXPECT_NE(location.find(u"HALVERN"), std::u16string::npos);
  EXPECT_NE(location.find(u"Foldwatch"), std::u16string::npos);
}

// The machine identifier must be 8-4-4-4-12 hexadecimal digits in either case, and repeated calls
// must give the same value.
TEST(MachineId, LooksLikeAGuidAndStaysTheSame) {
  const std::u16string guid = GetMachineGuid();
  EXPECT_TRUE(
      std::regex_match(Utf16ToUtf8(guid), std::regex("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
                                                     "[0-9a-fA-F]{4}-[0-9a-fA-F]{12}")))
      << Utf16ToUtf8(guid);
  EXPECT_EQ(GetMachineGuid(), guid);
}

// The description must read "<name> (Version M.N, Build B, 32- or 64-bit Edition)", the form used
// for the check's os field.
TEST(OsDescription, NamesTheSystemVersionBuildAndEdition) {
  const std::string text = Utf16ToUtf8(OperatingSystemDescription());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(".+ \\(Version [0-9]+\\.[0-9]+, Build [0-9]+, (32|64)-bit Edition\\)")))
      << text;
}

// Only a host name, an IPv4 address or a bracketed IPv6 address is accepted, with an optional port
// from 1 to 65535. A scheme, path, user, space, query, leading hyphen or second port is rejected.
TEST(ServiceHost, OnlyAHostWithAnOptionalPortIsTaken) {
  struct Case {
    const char16_t* host;
    bool valid;
  } cases[] = {
      {u"www.halvern.example", true},
      {u"127.0.0.1:8080", true},
      {u"[::1]:8080", true},
      {u"[::1]", true},
      {u"localhost", true},
      {u"a-b.example:1", true},
      {u"", false},
      {u"host:0", false},
      {u"host:65536", false},
      {u"host:", false},
      {u"https://host", false},
      {u"host/path", false},
      {u"user@host", false},
      {u"ho st", false},
      {u"host?x", false},
      {u"-host", false},
      {u"[::1]x", false},
      {u"host:80:81", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidServiceHost(c.host), c.valid) << Utf16ToUtf8(c.host);
  EXPECT_EQ(DefaultMakerHost(), u"www.halvern.example");
  // The bool chooses https or http, and the path is appended after the host.
  EXPECT_EQ(ServiceUrl(true, u"h:1", kCheckPath), u"https://h:1/php/check2.php");
  EXPECT_EQ(ServiceUrl(false, u"h", kFeedbackPath), u"http://h/php/feedback.php");
}

}  // namespace
}  // namespace fw
