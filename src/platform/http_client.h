// One HTTP(S) POST with time-outs and a cap on the reply, for the maker's web service.
//
// Windows: WinHTTP. Linux: libcurl. HTTPS checks the server's certificate against the system's
// store of trusted authorities; there is no way to turn that off. Proxies and redirects are the
// clients' defaults; no user agent and no cookies are sent.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace fw {

// The exchange failed: name resolution, connection, TLS, time-out, an answer that is not a
// success status, or a reply larger than the cap. The message is the client's own text.
class EHttpError : public Exception {
 public:
  using Exception::Exception;
};

struct THttpPost {
  std::u16string Url;  // "http://host[:port]/path" or "https://..."
  std::string Body;
  std::string ContentType;       // the Content-Type header
  bool ConnectionClose = false;  // adds "Connection: close"
  // The connection time-out and the response time-out, each applied separately; an attempt
  // ends at the latest after twice this time.
  int TimeoutMs = 10000;
  std::size_t MaxReplyBytes = std::size_t{1024} * 1024;
};

struct THttpReply {
  int Status = 0;
  std::string ContentType;  // the reply's Content-Type header, empty when it has none
  std::string Body;
};

// Sends the request and returns a reply whose status is 2xx. Throws EHttpError otherwise.
// Keeps no state between calls; any thread.
THttpReply HttpPost(const THttpPost& request);

}  // namespace fw
