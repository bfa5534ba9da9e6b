// HTTP(S) POST with libcurl's blocking interface.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http_client.h"
#include "platform/text.h"

namespace fw {
namespace {

// Holds the reply body for Receive: limit is the most bytes kept, and tooLarge records that the
// transfer was stopped because the limit was passed.
struct TReceiver {
  std::string body;
  std::size_t limit = 0;
  bool tooLarge = false;
};

// libcurl calls this once per chunk of size*count bytes, and a total up to limit is kept: with
// limit 1000 and 900 held, a 200-byte chunk makes 1100, so nothing is appended and the transfer
// ends, while a 100-byte chunk is taken.
std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<TReceiver*>(user);
  const std::size_t n = size * count;
  if (r->body.size() + n > r->limit) {
    r->tooLarge = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  r->body.append(data, n);
  return n;
}

// These deleters let the unique_ptrs free the handle and the header list on every return and every
// throw.
struct TCurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string TooLargeText(std::size_t limit) {
  return "The reply is larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

THttpReply HttpPost(const THttpPost& request) {
  // Once per process, before any thread makes a handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, TCurlDeleter> curl(curl_easy_init());
  if (!curl) throw EHttpError(u"The HTTP client could not be created");
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  TReceiver receiver;
  receiver.limit = request.MaxReplyBytes;

  std::unique_ptr<curl_slist, TListDeleter> headers;
  // curl_slist_append returns the head of the whole list, and that head already owns the earlier
  // nodes, so the old head is released instead of freed before the new one is adopted; when the
  // append fails, the old list stays owned.
  auto addHeader = [&](const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list == nullptr) throw EHttpError(u"Out of memory");
    (void)headers.release();
    headers.reset(list);
  };
  addHeader("Content-Type: " + request.ContentType);
  if (request.ConnectionClose) addHeader("Connection: close");
  addHeader("Expect:");  // the body goes at once, without waiting for "100 Continue"

  const std::string url = Utf16ToUtf8(request.Url);
  // A time-out of zero or less becomes 1 ms, so a request is never left without a bound.
  const long timeout = request.TimeoutMs > 0 ? request.TimeoutMs : 1;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which matters when other threads of the
  // process run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl reads request.Body in place during curl_easy_perform; the explicit size means bytes
  // after a zero byte are sent too.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.Body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  // The connection and the response each get the time-out.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 2 * timeout);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &receiver);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The too-large case is checked first, because libcurl reports the stopped write only as a
    // generic write error.
    if (receiver.tooLarge) throw EHttpError(AsciiToUtf16(TooLargeText(receiver.limit)));
    // The error buffer is still zeroed unless libcurl wrote a detail into it, so the generic text
    // for the code is used then.
    const std::string text = error[0] != 0 ? error : curl_easy_strerror(rc);
    throw EHttpError(Utf8ToUtf16(text));
  }
  THttpReply reply;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  reply.Status = static_cast<int>(status);
  // Any status outside 200..299 becomes an exception, so callers get only successful replies.
  if (status < 200 || status > 299) {
    throw EHttpError(u"The server answered with status " + IntToU16(status));
  }
  char* type = nullptr;
  // When the reply has no Content-Type, type stays null and ContentType stays empty.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    reply.ContentType = type;
  }
  reply.Body = std::move(receiver.body);
  return reply;
}

}  // namespace fw
