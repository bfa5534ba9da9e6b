// HTTP(S) POST with WinHTTP, synchronous.
#include <windows.h>
// after windows.h, which it needs
#include <winhttp.h>

#include <string>

#include "platform/http_client.h"
#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {
namespace {

// This reinterprets UTF-16 text as wchar_t, which matches on Windows where wchar_t is 16 bits; the
// pointer is valid only while s lives.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Closes the WinHTTP handle when it goes out of scope. In HttpPost the request, connection and
// session handles are destroyed in reverse order of declaration, so each closes before its parent.
// Copying is deleted, so no handle can be closed twice.
struct THandle {
  HINTERNET h = nullptr;
  explicit THandle(HINTERNET handle) : h(handle) {}
  ~THandle() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
};

// WinHTTP's codes have texts in winhttp.dll on Windows; Wine has none, so the common ones have
// texts of our own.
std::u16string WinHttpErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate buffer, which is then freed with
  // LocalFree. The messages are looked up in winhttp.dll's module.
  const DWORD len = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE,
      ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (len != 0 && buffer != nullptr) text.assign(reinterpret_cast<char16_t*>(buffer), len);
  if (buffer != nullptr) ::LocalFree(buffer);
  text = TrimSystemText(std::move(text));
  // The fallback table is used only when the system gave no text, and any code it does not list
  // goes to the general system text.
  if (text.empty()) {
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT:
      case WSAETIMEDOUT:
        text = u"The operation timed out";
        break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        text = u"The server name or address could not be resolved";
        break;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        text = u"A connection with the server could not be established";
        break;
      case ERROR_WINHTTP_CONNECTION_ERROR:
        text = u"The connection with the server was reset or terminated";
        break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        text = u"The server response could not be parsed";
        break;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        text = u"An error occurred in the secure channel support";
        break;
      case ERROR_WINHTTP_SECURE_FAILURE:
      case ERROR_WINHTTP_SECURE_INVALID_CA:
      case ERROR_WINHTTP_SECURE_INVALID_CERT:
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        text = u"The server's certificate is not valid or not trusted";
        break;
      case ERROR_WINHTTP_INVALID_URL:
      case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        text = u"The URL is invalid";
        break;
      default:
        text = SystemErrorText(static_cast<std::int32_t>(code));
        if (text.empty()) text = u"The request failed";
        break;
    }
  }
  // The number is always appended, so the code stays visible even with the table's text, giving
  // "The request failed (error N)".
  return text + u" (error " + IntToU16(code) + u")";
}

// This reads GetLastError at once, so it has to be called directly after the failing call, before
// any call that could overwrite the code.
[[noreturn]] void Fail() {
  throw EHttpError(WinHttpErrorText(::GetLastError()));
}

// Uses the two-call form. The first call, with no buffer, fails with ERROR_INSUFFICIENT_BUFFER and
// the size in bytes including the terminator. After the second call succeeds, the size excludes
// the terminator: 38 bytes makes 19 units, and a result of 36 trims them to 18.
std::u16string QueryHeader(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  // A header that is missing fails with a different error, so it yields an empty string and not an
  // exception.
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::u16string text(size / sizeof(char16_t), u'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(size / sizeof(char16_t));
  return text;
}

// Where the request goes: only http and https URLs are taken.
struct TTarget {
  std::wstring host;
  std::wstring path;  // with the query, "/" when the URL has neither
  INTERNET_PORT port = 0;
  bool secure = false;
};

// A length of -1 makes WinHttpCrackUrl point into url instead of copying, so the parts are copied
// into the strings before url can go away.
TTarget CrackUrl(const std::u16string& url) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(W(url), 0, 0, &parts)) Fail();
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw EHttpError(u"The URL is invalid");
  }
  TTarget target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.path.empty()) target.path = L"/";
  // When the URL names no port, nPort holds the scheme's default.
  target.port = parts.nPort;
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// Each read is bounded by the receive time-out; a reply that keeps trickling is bounded by
// the attempt's whole time (the deadline).
void ReadBody(HINTERNET request, std::size_t maxBytes, ULONGLONG deadline, std::string& body) {
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!::WinHttpReadData(request, buffer, sizeof buffer, &read)) Fail();
    // A read of zero bytes marks the end of the body.
    if (read == 0) break;
    // The check runs before appending, so a body of exactly maxBytes is accepted.
    if (body.size() + read > maxBytes) {
      throw EHttpError(u"The reply is larger than " + IntToU16(static_cast<long long>(maxBytes)) +
                       u" bytes");
    }
    body.append(buffer, read);
    // The deadline is checked only after a chunk arrives; waiting for each chunk is bounded by the
    // receive time-out.
    if (::GetTickCount64() > deadline) throw EHttpError(WinHttpErrorText(ERROR_WINHTTP_TIMEOUT));
  }
}

}  // namespace

THttpReply HttpPost(const THttpPost& request) {
  // Taken before any network work, so the deadline covers resolving, connecting and sending as
  // well as reading.
  const ULONGLONG started = ::GetTickCount64();
  // A time-out of zero or less becomes 1 ms, as on Linux.
  const int timeout = request.TimeoutMs > 0 ? request.TimeoutMs : 1;
  const TTarget target = CrackUrl(request.Url);

  // No user agent of our own.
  THandle session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.h == nullptr) Fail();
  // The same time-out applies to resolving, connecting, sending and receiving. It is set again on
  // the request handle below.
  if (!::WinHttpSetTimeouts(session.h, timeout, timeout, timeout, timeout)) Fail();
  THandle connection(::WinHttpConnect(session.h, target.host.c_str(), target.port, 0));
  if (connection.h == nullptr) Fail();
  const DWORD flags = target.secure ? WINHTTP_FLAG_SECURE : 0;
  THandle req(::WinHttpOpenRequest(connection.h, L"POST", target.path.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  if (req.h == nullptr) Fail();
  if (!::WinHttpSetTimeouts(req.h, timeout, timeout, timeout, timeout)) Fail();
  // WinHttpSetTimeouts does not bound the wait for the reply's headers (seen under Wine); this
  // option does.
  auto responseTimeout = static_cast<DWORD>(timeout);
  ::WinHttpSetOption(req.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                     sizeof responseTimeout);

  // The header text is null-terminated, so its length is passed as -1.
  std::u16string headers = u"Content-Type: " + Utf8ToUtf16(request.ContentType);
  if (request.ConnectionClose) headers += u"\r\nConnection: close";
  // The whole body goes as the optional data, with the total length equal to its size, so no
  // WinHttpWriteData follows. The size is cast to DWORD.
  if (!::WinHttpSendRequest(
          req.h, W(headers), static_cast<DWORD>(-1L), const_cast<char*>(request.Body.data()),
          static_cast<DWORD>(request.Body.size()), static_cast<DWORD>(request.Body.size()), 0)) {
    Fail();
  }
  if (!::WinHttpReceiveResponse(req.h, nullptr)) Fail();

  THttpReply reply;
  DWORD status = 0, size = sizeof status;
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD instead of as text.
  if (!::WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    Fail();
  }
  reply.Status = static_cast<int>(status);
  if (status < 200 || status > 299) {
    throw EHttpError(u"The server answered with status " + IntToU16(status));
  }
  reply.ContentType = Utf16ToUtf8(QueryHeader(req.h, WINHTTP_QUERY_CONTENT_TYPE));
  // The deadline is twice the time-out after the start: with a time-out of 5000 ms and a start at
  // T, the body must be complete by T+10000.
  ReadBody(req.h, request.MaxReplyBytes, started + 2ULL * static_cast<ULONGLONG>(timeout),
           reply.Body);
  return reply;
}

}  // namespace fw
