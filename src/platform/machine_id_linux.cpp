// An application-specific identifier derived from /etc/machine-id.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/machine_id.h"
#include "platform/text.h"

namespace fw {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 32 hexadecimal digits and a line end; anything much larger is not a machine id.
constexpr std::size_t kMaxMachineIdBytes = 4096;

}  // namespace

std::u16string GetMachineGuidFrom(const std::u16string& source) {
  if (!FileExists(source)) return {};
  std::string text;
  try {
    text = ReadRegularFile(source, kMaxMachineIdBytes);
  } catch (const EInOutError& e) {
    throw Exception(e.Message());
  }
  // 32 hexadecimal digits and a line end.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) return {};  // not yet initialised: the system has no id
  std::uint8_t id[16];
  bool valid = text.size() == 32;
  for (std::size_t i = 0; valid && i < 16; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    valid = hi >= 0 && lo >= 0;
    id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (!valid) throw Exception(u"The machine id in " + source + u" is not valid");

  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (HMAC(EVP_sha256(), id, sizeof id, kMachineIdApplicationKey.data(),
           kMachineIdApplicationKey.size(), mac, &macLength) == nullptr ||
      macLength < 16) {
    throw Exception(u"The machine id could not be derived");
  }
  // A version-4 UUID of the first half.
  mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
  mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789abcdef";
  std::u16string guid;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) guid.push_back(u'-');
    guid.push_back(static_cast<char16_t>(kHex[mac[i] >> 4]));
    guid.push_back(static_cast<char16_t>(kHex[mac[i] & 0x0F]));
  }
  return guid;
}

std::u16string GetMachineGuid() {
  return GetMachineGuidFrom(u"/etc/machine-id");
}

}  // namespace fw
