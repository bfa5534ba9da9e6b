#include <cerrno>
#include <cstring>

#include "platform/sys_error.h"
#include "platform/text.h"

namespace fw {

const std::int32_t kErrorInvalidParameter = EINVAL;

std::int32_t GetLastErrorCode() {
  return errno;
}
std::u16string SystemErrorText(std::int32_t code) {
  if (code == kErrorNotifyEnumDir) {
    return u"Too many changes at once: the system's change queue overflowed and some changes "
           u"were not reported";
  }
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return TrimSystemText(Utf8ToUtf16(text));
}

}  // namespace fw
