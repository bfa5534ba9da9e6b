// The date/time format language: any format, with regional formats that are themselves any
// text (they nest), at any time. Quoted text comes back as it was.
#include "app/date_time_format.h"
#include "app/format_settings.h"
#include "fuzz/fuzz_targets.h"
#include "platform/text.h"

namespace fw::fuzz {
namespace {

TLocalTime TimeOf(std::string_view bytes) {
  unsigned char b[8] = {};
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
    b[i] = static_cast<unsigned char>(bytes[i]);
  TLocalTime t;
  t.Year = 1601 + (b[0] | (b[1] << 8)) % 8400;
  t.Month = 1 + b[2] % 12;
  t.Day = 1 + b[3] % 31;
  t.Hour = b[4] % 24;
  t.Minute = b[5] % 60;
  t.Second = b[6] % 60;
  t.Millisecond = (b[7] * 4) % 1000;
  t.DayOfWeek = (b[0] + b[3]) % 7;
  return t;
}

}  // namespace

int FuzzDateTimeFormat(const std::uint8_t* data, std::size_t size) {
  const auto parts = SplitInput(data, size, 4);
  TFormatSettings s = TFormatSettings::English();
  if (parts.size() > 1) s.ShortDateFormat = Utf8ToUtf16(parts[1]);
  if (parts.size() > 2) s.LongTimeFormat = Utf8ToUtf16(parts[2]);
  s.LongDateFormat = s.ShortDateFormat + u" " + s.LongTimeFormat;
  s.ShortTimeFormat = s.LongTimeFormat.substr(0, s.LongTimeFormat.size() / 2);
  s.DateSeparator = u'.';
  s.EraShortName = u"R";
  const TLocalTime t = TimeOf(parts.size() > 3 ? parts[3] : std::string_view());
  const std::u16string format = Utf8ToUtf16(parts[0]);
  const std::u16string shown = FormatDateTime(format, t, s);
  // Nesting stops after two levels, so the text is bounded by the formats' sizes.
  const std::size_t limit =
      (format.size() + 1) * (s.ShortDateFormat.size() + s.LongTimeFormat.size() + 64) * 64;
  FW_FUZZ_CHECK(shown.size() <= limit * 64);
  // A format in double quotes is its text.
  if (format.find(u'"') == std::u16string::npos) {
    FW_FUZZ_CHECK(FormatDateTime(u"\"" + format + u"\"", t, s) == format);
  }
  return 0;
}

}  // namespace fw::fuzz
