// Where the maker's web service lives. One rule for the update check and the feedback:
//   1. the environment variable FOLDWATCH_SERVICE_HOST (tests, self-hosting), when it holds a
//      valid host;
//   2. else the key ServiceHost of settings.ini (only read, never written), when valid;
//   3. else the host of the maker's web address (kMakerWebAddress).
// A host is a name or an IPv4 address, or an IPv6 address in brackets, with an optional
// ":port" ("updates.example.org", "127.0.0.1:8080", "[::1]:8080"); anything else (a scheme, a
// path, user information, spaces) is ignored, so that an entry cannot change what the request
// paths are.
#pragma once

#include <string>

namespace fw {

inline constexpr char kServiceHostVariable[] = "FOLDWATCH_SERVICE_HOST";
inline constexpr char16_t kServiceHostKey[] = u"ServiceHost";

// The paths of the service on that host; they never change.
inline constexpr char16_t kCheckPath[] = u"/php/check2.php";
inline constexpr char16_t kFeedbackPath[] = u"/php/feedback.php";

// settingsValue: the ServiceHost value of settings.ini, empty when there is none.
std::u16string MakerServiceHost(const std::u16string& settingsValue);

// The host of kMakerWebAddress ("www.halvern.example").
std::u16string DefaultMakerHost();

bool IsValidServiceHost(const std::u16string& host);

// "https://" or "http://" + host + path.
std::u16string ServiceUrl(bool secure, const std::u16string& host, const std::u16string& path);

}  // namespace fw
