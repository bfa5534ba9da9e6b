/*
 * Parses the --publish URL and the spool size option from UTF-16 command-line text.
 * ParsePublishUrl converts the URL to UTF-8 and rejects a NUL; ParseInto then takes the scheme, an
 * optional user, the authority and the prefix, in that order. ReadHostAndPort hands the authority
 * to the bracketed or the named reader according to a leading '['; each reader fills Host and
 * returns the port's raw text, which is range-checked afterwards. Every step returns an error
 * text, empty on success, and the first non-empty one ends the parse. ParseByteSize stands apart:
 * digits, then a case-insensitive unit looked up as a bit shift.
 */
#include "cli/publish_options.h"

#include <algorithm>

#include "platform/text.h"

namespace fw {
namespace {

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

char LowerAscii(char c) {
  // Adding 32 maps 'A'..'Z' onto 'a'..'z' ('M' 77 becomes 'm' 109); every other byte, UTF-8 bytes
  // included, passes through unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IsHostChar(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
  // The '.' is accepted so that an address ending in dotted IPv4 form passes; the check is per
  // character only, not a full IPv6 grammar.
  return IsAsciiDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') || c == ':' || c == '.';
}

// "[ADDRESS]" or "[ADDRESS]:PORT": the address into `t`, the port's text into `port`.
std::u16string ReadBracketedHost(const std::string& authority, TPublishTarget& t,
                                 std::string& port) {
  const std::size_t close = authority.find(']');
  if (close == std::string::npos) return u"the IPv6 address has no closing ]";
  // The brackets are dropped: "[::1]:1884" gives Host "::1" and port text "1884".
  t.Host = authority.substr(1, close - 1);
  if (t.Host.empty() || !std::all_of(t.Host.begin(), t.Host.end(), IsIpv6Char)) {
    return u"the address in [ ] is not an IPv6 address";
  }
  const std::string rest = authority.substr(close + 1);
  if (rest.empty()) return {};
  if (rest[0] != ':') return u"unexpected text after the IPv6 address";
  port = rest.substr(1);
  return port.empty() ? u"the port is empty" : u"";
}

// "NAME" or "NAME:PORT": the name into `t`, the port's text into `port`.
std::u16string ReadNamedHost(const std::string& authority, TPublishTarget& t, std::string& port) {
  // The first colon splits, so "a:b:c" gives Host "a" and port text "b:c", which the digit check
  // in ReadHostAndPort then rejects.
  const std::size_t colon = authority.find(':');
  t.Host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    port = authority.substr(colon + 1);
    if (port.empty()) return u"the port is empty";
  }
  if (t.Host.empty()) return u"the host is empty";
  if (!std::all_of(t.Host.begin(), t.Host.end(), IsHostChar)) {
    return u"the host \"" + Utf8ToUtf16(t.Host) + u"\" is not a host name or address";
  }
  return {};
}

// Splits "HOST[:PORT]" (an IPv6 address in brackets) into `t`; an error text, empty when good.
std::u16string ReadHostAndPort(const std::string& authority, TPublishTarget& t) {
  std::string port;
  std::u16string error = !authority.empty() && authority[0] == '['
                             ? ReadBracketedHost(authority, t, port)
                             : ReadNamedHost(authority, t, port);
  if (!error.empty()) return error;
  // The scheme's default is set first and is overwritten only when explicit port text passes the
  // checks below.
  t.Port = t.Tls ? 8883 : 1883;
  if (port.empty()) return {};
  // The length check runs before std::stoi so that a long digit string cannot overflow it; "0" and
  // "65536" fail the range test, and "08883" passes as 8883.
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsAsciiDigit) ||
      std::stoi(port) < 1 || std::stoi(port) > 65535) {
    return u"the port \"" + Utf8ToUtf16(port) + u"\" is not a number from 1 to 65535";
  }
  t.Port = std::stoi(port);
  return {};
}

// The topic prefix: levels separated by "/", none empty, no wildcard or control character.
std::u16string CheckPrefix(const std::string& prefix) {
  if (prefix.empty()) return u"the topic prefix after the host is empty (mqtt://HOST/PREFIX)";
  if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos) {
    return u"the topic prefix \"" + Utf8ToUtf16(prefix) + u"\" has an empty level";
  }
  for (const char c : prefix) {
    if (c == '+' || c == '#') {
      return u"the topic prefix \"" + Utf8ToUtf16(prefix) +
             u"\" holds a wildcard (+ or #), which no published topic may hold";
    }
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return u"the topic prefix holds a control character";
    }
    // The authority ends at the first '/', so a '?' after it can only be met here, inside the
    // prefix.
    if (c == '?') return u"the URL has a query (?), which --publish does not take";
  }
  return {};
}

std::u16string ParseInto(const std::string& url, TPublishTarget& t) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) {
    return u"not a URL of the form mqtt://[USER@]HOST[:PORT]/PREFIX";
  }
  std::string scheme = url.substr(0, schemeEnd);
  // Only a lowered copy is compared, so "MQTTS" is accepted; the error text quotes the scheme as
  // it was written.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), LowerAscii);
  if (scheme != "mqtt" && scheme != "mqtts") {
    return u"the scheme \"" + Utf8ToUtf16(url.substr(0, schemeEnd)) +
           u"\" is neither mqtt nor mqtts";
  }
  t.Tls = scheme == "mqtts";
  const std::string rest = url.substr(schemeEnd + 3);
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return u"no topic prefix after the host (mqtt://HOST/PREFIX)";
  std::string authority = rest.substr(0, slash);
  // rfind means everything before the last '@' is the user; a ':' in that part is taken as a
  // password and refused.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    t.User = authority.substr(0, at);
    if (t.User.find(':') != std::string::npos) {
      return u"a password is never given in the URL: use --publish-password-file or the "
             u"environment variable FOLDWATCH_PUBLISH_PASSWORD";
    }
    if (t.User.empty()) return u"the user name before @ is empty";
    authority.erase(0, at + 1);
  }
  if (std::u16string error = ReadHostAndPort(authority, t); !error.empty()) return error;
  t.Prefix = rest.substr(slash + 1);
  return CheckPrefix(t.Prefix);
}

}  // namespace

std::optional<TPublishTarget> ParsePublishUrl(const std::u16string& url, std::u16string& error) {
  TPublishTarget t;
  const std::string bytes = Utf16ToUtf8(url);
  // The NUL is checked on the whole UTF-8 text before any parsing starts, and `error` is assigned
  // on every path, so it is empty exactly when a target is returned.
  error = bytes.find('\0') != std::string::npos ? u"the URL holds a NUL" : ParseInto(bytes, t);
  if (!error.empty()) return std::nullopt;
  return t;
}

std::optional<std::uint64_t> ParseByteSize(const std::u16string& text) {
  std::size_t i = 0;
  std::uint64_t n = 0;
  // At most 15 digits are read; in "1234567890123456" the sixteenth digit is left as the unit "6",
  // which matches no table entry.
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i < 15)
    n = n * 10 + (text[i++] - u'0');
  if (i == 0) return std::nullopt;
  std::u16string unit = text.substr(i);
  std::transform(unit.begin(), unit.end(), unit.begin(),
                 [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; });
  static const std::pair<const char16_t*, int> kUnits[] = {
      {u"", 0},    {u"B", 0},    {u"K", 10}, {u"KB", 10}, {u"KIB", 10}, {u"M", 20},
      {u"MB", 20}, {u"MIB", 20}, {u"G", 30}, {u"GB", 30}, {u"GIB", 30}};
  const auto* found = std::find_if(std::begin(kUnits), std::end(kUnits),
                                   [&](const auto& u) { return unit == u.first; });
  if (found == std::end(kUnits)) return std::nullopt;
  constexpr std::uint64_t kMin = 1ULL << 10;
  constexpr std::uint64_t kMax = 1ULL << 40;
  // Comparing against the shifted-down limit keeps the shift from overflowing: for K the bound is
  // 2^40 >> 10 = 2^30. "64KiB" gives 64 << 10 = 65536; "512" gives 512, which falls below kMin and
  // is refused.
  if (n > (kMax >> found->second)) return std::nullopt;
  n <<= found->second;
  if (n < kMin) return std::nullopt;
  return n;
}

}  // namespace fw
