/*
 * Decides which host the service requests go to and builds their URLs. MakerServiceHost tries the
 * environment variable, then the settings value, then the host cut from kMakerWebAddress, and
 * accepts a candidate only when IsValidServiceHost passes it after trimming.
 */
#include "services/service_host.h"

#include <cstdlib>

#include "platform/text.h"
#include "services/app_identity.h"

namespace fw {
namespace {

bool IsHostChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'-' || c == u'.';
}

bool IsPort(std::u16string_view port) {
  // At most five digits with a value from 1 to 65535: "0" and "65536" fail, "080" passes as 80.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char16_t c : port) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

bool IsValidServiceHost(const std::u16string& host) {
  std::u16string_view rest(host);
  if (rest.empty()) return false;
  std::u16string_view name;
  if (rest.front() == u'[') {
    const std::size_t close = rest.find(u']');
    // At least two characters between the brackets: "[::]" passes, "[:]" fails; only hex digits,
    // ':' and '.' may appear inside.
    if (close == std::u16string_view::npos || close < 3) return false;
    for (char16_t c : rest.substr(1, close - 1)) {
      const bool hex =
          (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
      if (!hex && c != u':' && c != u'.') return false;
    }
    rest.remove_prefix(close + 1);
    if (rest.empty()) return true;
    return rest.front() == u':' && IsPort(rest.substr(1));
  }
  // Splits at the first colon, so "a:b:80" leaves the port "b:80", which IsPort rejects.
  const std::size_t colon = rest.find(u':');
  name = rest.substr(0, colon);
  if (name.empty() || name.size() > 253 || name.front() == u'-' || name.front() == u'.') {
    return false;
  }
  for (char16_t c : name) {
    if (!IsHostChar(c)) return false;
  }
  return colon == std::u16string_view::npos || IsPort(rest.substr(colon + 1));
}

std::u16string DefaultMakerHost() {
  std::u16string address = kMakerWebAddress;
  const std::size_t scheme = address.find(u"://");
  if (scheme != std::u16string::npos) address.erase(0, scheme + 3);
  // Drops the scheme and everything from the first '/' after it, leaving only the host and any
  // port.
  return address.substr(0, address.find(u'/'));
}

std::u16string MakerServiceHost(const std::u16string& settingsValue) {
  if (const char* variable = std::getenv(kServiceHostVariable)) {
    std::u16string host = TrimControlAndSpace(Utf8ToUtf16(variable));
    if (IsValidServiceHost(host)) return host;
  }
  std::u16string fromSettings = TrimControlAndSpace(settingsValue);
  if (IsValidServiceHost(fromSettings)) return fromSettings;
  return DefaultMakerHost();
}

std::u16string ServiceUrl(bool secure, const std::u16string& host, const std::u16string& path) {
  // Nothing is inserted between host and path, so the path must begin with '/'.
  return (secure ? u"https://" : u"http://") + host + path;
}

}  // namespace fw
