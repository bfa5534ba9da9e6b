#include "services/service_request.h"

#include "platform/text.h"

namespace fw {
namespace {

void AppendEncoded(std::u16string_view text, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : Utf16ToUtf8(text)) {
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
  const std::string lower = Lower(contentType);
  std::size_t pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  pos += 8;
  std::string value;
  if (pos < lower.size() && lower[pos] == '"') {
    const std::size_t end = lower.find('"', pos + 1);
    value = lower.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
  } else {
    const std::size_t end = lower.find_first_of("; \t", pos);
    value = lower.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  return value;
}

std::u16string DecodeWindows1252(const std::string& bytes) {
  static const char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes)
    out.push_back(b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b);
  return out;
}

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::u16string DecodeUtf8Lenient(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return Utf8ToUtf16(bytes);
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The longest valid sequence starting here (1 to 4 bytes).
    std::size_t taken = 0;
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
    return DecodeWindows1252(body);
  }
  std::string_view bytes(body);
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
