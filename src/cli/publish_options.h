// Where foldwatch-cli publishes its changes (--publish): the broker's address as a URL, and the
// sizes its spool accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fw {

struct TPublishTarget {
  bool Tls = false;    // mqtts://
  std::string User;    // empty when the URL names none
  std::string Host;    // a name or an address; an IPv6 address without its brackets
  int Port = 0;        // 1883 for mqtt://, 8883 for mqtts:// when the URL gives none
  std::string Prefix;  // the topics' first levels, without a slash at either end
};

// mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...; nothing, with `error` set, for anything
// else: another scheme, a password in the URL, an empty host or prefix, a port outside 1 to
// 65535, a prefix with an empty level, a wildcard (+ #) or a control character, a query.
std::optional<TPublishTarget> ParsePublishUrl(const std::u16string& url, std::u16string& error);

// A size in bytes: digits with an optional K, M or G (binary: 1K is 1024), "iB" or "B" after
// it allowed ("64KiB", "256M"); nothing for anything else or outside 1 KiB to 1 TiB.
std::optional<std::uint64_t> ParseByteSize(const std::u16string& text);

inline constexpr std::uint64_t kDefaultSpoolMax = 256ULL << 20;

}  // namespace fw
