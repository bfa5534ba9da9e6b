/*
 * Builds and sends the form-encoded POSTs to the maker's service and turns the reply bytes into
 * text. EncodeForm makes the body, HttpPost does the exchange, and DecodeReplyText chooses a
 * decoding from the charset in the reply's Content-Type.
 */
#include "services/service_request.h"

#include "platform/text.h"

namespace fw {
namespace {

void AppendEncoded(std::u16string_view text, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  // Encodes the UTF-8 bytes, not the UTF-16 units: "a b&é" becomes "a+b%26%C3%A9", and '~' becomes
  // "%7E".
  for (const char byte : Utf16ToUtf8(text)) {
    const auto c = static_cast<unsigned char>(byte);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The charset parameter of a Content-Type value, in lower case; empty when there is none.
std::string Charset(const std::string& contentType) {
  // Lowering first makes the parameter name and its value match in any case: "text/plain;
  // Charset=\"UTF-8\"" gives "utf-8".
  const std::string lower = Lower(contentType);
  std::size_t pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  pos += 8;
  std::string value;
  // A quoted value runs to the next quote or to the end; an unquoted one stops at ';', a space or
  // a tab.
  if (pos < lower.size() && lower[pos] == '"') {
    const std::size_t end = lower.find('"', pos + 1);
    value = lower.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
  } else {
    const std::size_t end = lower.find_first_of("; \t", pos);
    value = lower.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  return value;
}

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::u16string DecodeUtf8Lenient(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToUtf16(bytes);
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence starting here (1 to 4 bytes).
    std::size_t taken = 0;
    // Stops at the first length that validates, so it takes exactly one character; a byte that
    // starts none, such as C3 followed by '(', becomes one U+FFFD and the scan resumes at the next
    // byte.
    for (std::size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
      if (IsValidUtf8(bytes.substr(i, n))) {
        taken = n;
        break;
      }
    }
    if (taken == 0) {
      out.push_back(u'\xFFFD');
      ++i;
    } else {
      AppendUtf8AsUtf16(bytes.substr(i, taken), out);
      i += taken;
    }
  }
  return out;
}

}  // namespace

std::string EncodeForm(const std::vector<std::u16string>& fields) {
  std::string body;
  for (const std::u16string& field : fields) {
    if (!body.empty()) body.push_back('&');
    // Splits at the first '=': "a=b=c" sends "a=b%3Dc", and a field without '=' sends its whole
    // text as the name with an empty value.
    const std::size_t eq = field.find(u'=');
    const std::u16string_view view(field);
    AppendEncoded(view.substr(0, eq), body);
    body.push_back('=');
    if (eq != std::u16string::npos) AppendEncoded(view.substr(eq + 1), body);
  }
  return body;
}

std::u16string DecodeReplyText(const std::string& body, const std::string& contentType) {
  const std::string charset = Charset(contentType);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" ||
      charset == "cp1252" || charset == "us-ascii" || charset == "ascii") {
    return Windows1252ToUtf16(body);
  }
  std::string_view bytes(body);
  // The byte-order mark is dropped only on the UTF-8 path; the Windows-1252 path gets the body
  // exactly as received.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return DecodeUtf8Lenient(bytes);
}

std::u16string ServiceRequest(const std::u16string& url, const std::vector<std::u16string>& fields,
                              int timeoutMs) {
  THttpPost post;
  post.Url = url;
  post.Body = EncodeForm(fields);
  post.TimeoutMs = timeoutMs;
  post.MaxReplyBytes = kMaxServiceReplyBytes;
  if (LowerAscii(url).rfind(u"https://", 0) == 0) {
    post.ContentType = "application/x-www-form-urlencoded; charset=utf-8";
    post.ConnectionClose = true;
  } else {
    post.ContentType = "application/x-www-form-urlencoded";
  }
  const THttpReply reply = HttpPost(post);
  return DecodeReplyText(reply.Body, reply.ContentType);
}

}  // namespace fw
