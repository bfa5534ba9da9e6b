#include "app/date_time_format.h"

#include <cstdio>

namespace fw {
namespace {

bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
char16_t Upper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? c - 32 : c;
}

// Case-insensitive test of `word` (upper case) at position i.
bool StartsWith(std::u16string_view f, std::size_t i, std::u16string_view word) {
  if (i + word.size() > f.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (Upper(f[i + k]) != word[k]) return false;
  }
  return true;
}

bool IsAmPmAt(std::u16string_view f, std::size_t i) {
  return StartsWith(f, i, u"AM/PM") || StartsWith(f, i, u"A/P") || StartsWith(f, i, u"AMPM");
}

// One piece of a format.
struct TToken {
  enum Kind { Literal, Field, AmPm, DateSeparator, TimeSeparator };
  Kind kind = Literal;
  std::u16string_view text;  // Literal: the text to copy; AmPm: the marker as written
  char16_t letter = 0;       // Field: the letter in upper case
  std::size_t count = 0;     // Field: how many times it is repeated
  std::size_t end = 0;       // where the next token starts
};

// The token at position i of a format: quoted text, a separator stand-in, an AM/PM marker, a run
// of one letter in one case, or any other sign, copied.
TToken NextToken(std::u16string_view f, std::size_t i) {
  TToken t;
  const char16_t c = f[i];
  if (c == u'"' || c == u'\'') {
    const std::size_t close = f.find(c, i + 1);
    const std::size_t end = close == std::u16string_view::npos ? f.size() : close;
    t.text = f.substr(i + 1, end - i - 1);
    t.end = end == f.size() ? end : end + 1;
    return t;
  }
  t.end = i + 1;
  if (c == u'/') {
    t.kind = TToken::DateSeparator;
  } else if (c == u':') {
    t.kind = TToken::TimeSeparator;
  } else if (!IsLetter(c)) {
    t.text = f.substr(i, 1);
  } else if (Upper(c) == u'A' && IsAmPmAt(f, i)) {
    t.kind = TToken::AmPm;
    const std::size_t length = StartsWith(f, i, u"AM/PM") ? 5 : StartsWith(f, i, u"A/P") ? 3 : 4;
    t.text = f.substr(i, length);
    t.end = i + length;
  } else {
    std::size_t j = i;
    while (j < f.size() && f[j] == c)
      ++j;
    t.kind = TToken::Field;
    t.letter = Upper(c);
    t.count = j - i;
    t.text = f.substr(i, t.count);
    t.end = j;
  }
  return t;
}

// Whether the hour that ends at `from` is on a 12-hour clock: the first "a" after it, outside
// quotes and before another "h", begins an AM/PM marker.
bool TwelveHourAfter(std::u16string_view f, std::size_t from) {
  for (std::size_t i = from; i < f.size();) {
    const TToken t = NextToken(f, i);
    if (t.kind == TToken::AmPm) return true;
    if (t.kind == TToken::Field && (t.letter == u'H' || t.letter == u'A')) return false;
    i = t.end;
  }
  return false;
}

class Formatter {
 public:
  Formatter(const TLocalTime& t, const TFormatSettings& s) : t_(t), s_(s) {}

  void Append(std::u16string_view f, int depth) {
    if (f.empty()) f = u"c";
    char16_t lastLetter = 0;
    bool amPmSinceHour = false;  // an AM/PM marker since the last hour, or since the start
    for (std::size_t i = 0; i < f.size();) {
      const TToken t = NextToken(f, i);
      switch (t.kind) {
        case TToken::Literal:
          out_.append(t.text);
          break;
        case TToken::DateSeparator:
          out_.push_back(s_.DateSeparator);
          break;
        case TToken::TimeSeparator:
          out_.push_back(s_.TimeSeparator);
          break;
        case TToken::AmPm:
          AmPm(t.text);
          lastLetter = u'A';
          amPmSinceHour = true;
          break;
        case TToken::Field:
          Field(t, f, depth, lastLetter, amPmSinceHour);
          if (t.letter == u'H') amPmSinceHour = false;
          lastLetter = t.letter;
          break;
      }
      i = t.end;
    }
  }

  std::u16string Result() { return std::move(out_); }

 private:
  void Field(const TToken& t, std::u16string_view f, int depth, char16_t lastLetter,
             bool amPmBefore) {
    const std::size_t n = t.count;
    switch (t.letter) {
      case u'Y':
        return Number(n <= 2 ? t_.Year % 100 : t_.Year, n <= 2 ? 2 : 4);
      case u'M':
        return MonthOrMinutes(n, lastLetter == u'H');
      case u'D':
        return Day(n, depth);
      case u'A':
        // "aaa" and "aaaa" are day names; a lone "a" or "aa" is text.
        if (n >= 3) return DayName(n == 3);
        out_.append(t.text);
        return;
      case u'H':
        return Hour(n, amPmBefore || TwelveHourAfter(f, t.end));
      case u'N':
        return Number(t_.Minute, n > 2 ? 2 : n);
      case u'S':
        return Number(t_.Second, n > 2 ? 2 : n);
      case u'Z':
        return Number(t_.Millisecond, n > 3 ? 3 : n);
      case u'T':
        return Sub(n == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth);
      case u'C':
        return DateAndTime(depth);
      case u'E':
        return Number(t_.Year - s_.EraYearOffset, n >= 2 ? 2 : 1);
      case u'G':
        out_ += n == 1 ? s_.EraShortName : s_.EraLongName;
        return;
      default:
        out_.append(t.text);
    }
  }

  // "m" and "mm" right after an hour are minutes; otherwise months, as numbers or names.
  void MonthOrMinutes(std::size_t n, bool afterHour) {
    if (n <= 2) return Number(afterHour ? t_.Minute : t_.Month, n);
    out_ += (n == 3 ? s_.ShortMonthNames : s_.LongMonthNames)[t_.Month - 1];
  }

  void Day(std::size_t n, int depth) {
    if (n <= 2) return Number(t_.Day, n);
    if (n <= 4) return DayName(n == 3);
    Sub(n == 5 ? s_.ShortDateFormat : s_.LongDateFormat, depth);
  }

  void DayName(bool isShort) {
    out_ += (isShort ? s_.ShortDayNames : s_.LongDayNames)[t_.DayOfWeek];
  }

  void Hour(std::size_t n, bool twelveHour) {
    int hour = t_.Hour;
    if (twelveHour) {
      hour %= 12;
      if (hour == 0) hour = 12;
    }
    Number(hour, n > 2 ? 2 : n);
  }

  // The short date and, unless it is midnight exactly, the long time.
  void DateAndTime(int depth) {
    Sub(s_.ShortDateFormat, depth);
    if (t_.Hour != 0 || t_.Minute != 0 || t_.Second != 0 || t_.Millisecond != 0) {
      out_.push_back(u' ');
      Sub(s_.LongTimeFormat, depth);
    }
  }

  // A regional sub-format, itself in the format language; nesting stops after two levels, so
  // a regional format that names itself cannot loop.
  void Sub(const std::u16string& f, int depth) {
    if (depth < 2) Append(f, depth + 1);
  }

  // "AM/PM" and "A/P" take their letters, in the case written, from the marker itself; "AMPM"
  // takes the regional texts.
  void AmPm(std::u16string_view marker) {
    const bool am = t_.Hour < 12;
    if (marker.size() == 5) {
      out_.append(marker.substr(am ? 0 : 3, 2));
    } else if (marker.size() == 3) {
      out_.push_back(marker[am ? 0 : 2]);
    } else {
      out_ += am ? s_.TimeAMString : s_.TimePMString;
    }
  }

  void Number(int value, std::size_t digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(digits), value);
    for (const char* p = buf; *p; ++p)
      out_.push_back(static_cast<char16_t>(*p));
  }

  const TLocalTime& t_;
  const TFormatSettings& s_;
  std::u16string out_;
};

}  // namespace

std::u16string FormatDateTime(std::u16string_view format, const TLocalTime& time,
                              const TFormatSettings& settings) {
  Formatter f(time, settings);
  f.Append(format, 0);
  return f.Result();
}

}  // namespace fw
