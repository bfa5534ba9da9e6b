// ServiceRequest: one form-encoded POST to the maker's web service, returning the reply text.
#pragma once

#include <string>
#include <vector>

#include "platform/http_client.h"

namespace fw {

// The largest reply accepted; a larger one is a failure, so that a broken or hostile server
// cannot exhaust the memory.
inline constexpr std::size_t kMaxServiceReplyBytes = std::size_t{1024} * 1024;

// Sends `fields` (each "name=value") as an HTML form to `url` and returns the reply body as text,
// decoded by the charset the reply declares (UTF-8 when it declares none). An "https://" URL
// also sends "Connection: close" and names the charset in the content type. `timeoutMs` bounds
// the connection and the response each. Throws EHttpError, with the client's message, on every
// failure of the exchange, a status other than 2xx and a reply larger than the cap. Any thread.
std::u16string ServiceRequest(const std::u16string& url, const std::vector<std::u16string>& fields,
                              int timeoutMs);

// The form body: each field split at its first "=", name and value percent-encoded from UTF-8
// with spaces as "+" (letters, digits and "*-._" stay), joined with "&" in list order.
std::string EncodeForm(const std::vector<std::u16string>& fields);

// The body as text by the charset of a Content-Type header value: UTF-8 (also when none is
// given or it is unknown; a leading byte-order mark is dropped, malformed bytes become U+FFFD),
// or ISO-8859-1 / Windows-1252 / US-ASCII.
std::u16string DecodeReplyText(const std::string& body, const std::string& contentType);

}  // namespace fw
