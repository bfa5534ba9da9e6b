// The converters of the system's date and time patterns (strftime patterns, Windows pictures)
// into the format language. Whatever they make is a format that formats; literal text comes
// back as it was; separators are signs, never letters.
#include "app/date_picture_conversion.h"
#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {

int FuzzDatePictures(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool isTime = (data[0] & 1) != 0;
  const char16_t separators[] = {0, u'/', u'.', u':', u'-', u'\u5E74'};
  const char16_t separator = separators[(data[0] >> 1) % 6];
  const std::u16string pattern =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TFormatSettings s = TFormatSettings::English();
  s.DateSeparator = s.TimeSeparator = separator == 0 ? u'/' : separator;
  const TLocalTime t{2026, 12, 13, 14, 54, 31, 7, 0};

  const std::u16string posix = FromPosixPattern(pattern, separator, isTime);
  const std::u16string picture = FromWindowsPicture(pattern, separator, isTime);
  FormatDateTime(posix, t, s);
  FormatDateTime(picture, t, s);
  FormatDateTime(WithoutSeconds(posix), t, s);
  FormatDateTime(WithoutSeconds(picture), t, s);

  const char16_t found = PosixPatternSeparator(pattern, u'/');
  FW_FUZZ_CHECK(found == u'/' || (found > u' ' && found < 0x7F &&
                                  !((found | 0x20) >= u'a' && (found | 0x20) <= u'z')));

  // Text without conversions (and without the separator) is literal text: it shows as it is.
  if (pattern.find(u'%') == std::u16string::npos &&
      (separator == 0 || pattern.find(separator) == std::u16string::npos) &&
      pattern.find(u'\x01') == std::u16string::npos) {
    FW_FUZZ_CHECK(FormatDateTime(posix, t, s) == pattern || pattern.empty());
  }
  // So is a Windows picture's quoted text.
  if (pattern.find(u'\'') == std::u16string::npos) {
    FW_FUZZ_CHECK(FormatDateTime(FromWindowsPicture(u"'" + pattern + u"'", separator, isTime), t,
                                 s) == pattern ||
                  pattern.empty());
  }
  return 0;
}

}  // namespace fw::fuzz
