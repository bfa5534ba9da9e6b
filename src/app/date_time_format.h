// The format language of the Datetime column (CurrentDateTimeFormat).
//
// Read left to right; letters in either case; a run of one letter in one case is one specifier
// of that length. y/yy two-digit year, yyy+ four digits; m/mm month (minutes right after an
// hour), mmm/mmmm+ month names; d/dd day, ddd/dddd day names, ddddd/dddddd+ the regional short
// and long date; aaa/aaaa+ day names; h/hh hour (12-hour when an AM/PM, A/P or AMPM follows
// before the next h, or comes before it after the previous h: "AMPM h:nn"); n/nn minutes; s/ss
// seconds; z/zz/zzz milliseconds; t/tt regional short and long time; c short date and, unless
// midnight, long time; AM/PM, A/P, AMPM; e/g era year and name; "/" and ":" the regional
// separators; quoted text copied; anything else copied. An empty format behaves as "c".
#pragma once

#include <string>
#include <string_view>

#include "app/format_settings.h"

namespace fw {

std::u16string FormatDateTime(std::u16string_view format, const TLocalTime& time,
                              const TFormatSettings& settings);

}  // namespace fw
