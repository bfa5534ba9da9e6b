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

// Whether the hour that ends at `from` is on a 12-hour clock: the first "a" after it, outside
// quotes and before another "h", begins an AM/PM marker.
bool TwelveHourAfter(std::u16string_view f, std::size_t from) {
  for (std::size_t k = from; k < f.size(); ++k) {
    const char16_t c = f[k];
    if (c == u'"' || c == u'\'') {
      const std::size_t close = f.find(c, k + 1);
      if (close == std::u16string_view::npos) return false;
      k = close;
    } else if (c == u'h' || c == u'H') {
      return false;
    } else if (c == u'a' || c == u'A') {
      return IsAmPmAt(f, k);
    }
  }
  return false;
}

class Formatter {
 public:
  Formatter(const TLocalTime& t, const TFormatSettings& s) : t_(t), s_(s) {}

  void Append(std::u16string_view f, int depth) {
    if (f.empty()) f = u"c";
    char16_t lastLetter = 0;
    std::size_t i = 0;
    while (i < f.size()) {
      const char16_t c = f[i];
      if (c == u'"' || c == u'\'') {
        const std::size_t close = f.find(c, i + 1);
        const std::size_t end = close == std::u16string_view::npos ? f.size() : close;
        out_.append(f.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      if (c == u'/') {
        out_.push_back(s_.DateSeparator);
        ++i;
        continue;
      }
      if (c == u':') {
        out_.push_back(s_.TimeSeparator);
        ++i;
        continue;
      }
      if (!IsLetter(c)) {
        out_.push_back(c);
        ++i;
        continue;
      }
      if (Upper(c) == u'A' && IsAmPmAt(f, i)) {
        i = AmPm(f, i);
        lastLetter = u'A';
        continue;
      }
      std::size_t j = i;
      while (j < f.size() && f[j] == c)
        ++j;
      const std::size_t n = j - i;
      const char16_t u = Upper(c);
      switch (u) {
        case u'Y':
          Number(n <= 2 ? t_.Year % 100 : t_.Year, n <= 2 ? 2 : 4);
          break;
        case u'M':
          if (n <= 2 && lastLetter == u'H') {
            Number(t_.Minute, n);
          } else if (n <= 2) {
            Number(t_.Month, n);
          } else {
            out_ += (n == 3 ? s_.ShortMonthNames : s_.LongMonthNames)[t_.Month - 1];
          }
          break;
        case u'D':
          if (n <= 2) {
            Number(t_.Day, n);
          } else if (n <= 4) {
            out_ += (n == 3 ? s_.ShortDayNames : s_.LongDayNames)[t_.DayOfWeek];
          } else {
            Sub(n == 5 ? s_.ShortDateFormat : s_.LongDateFormat, depth);
          }
          break;
        case u'A':
          if (n >= 3) {
            out_ += (n == 3 ? s_.ShortDayNames : s_.LongDayNames)[t_.DayOfWeek];
          } else {
            out_.append(f.substr(i, n));
          }
          break;
        case u'H': {
          int hour = t_.Hour;
          if (TwelveHourAfter(f, j)) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          Number(hour, n > 2 ? 2 : n);
          break;
        }
        case u'N':
          Number(t_.Minute, n > 2 ? 2 : n);
          break;
        case u'S':
          Number(t_.Second, n > 2 ? 2 : n);
          break;
        case u'Z':
          Number(t_.Millisecond, n > 3 ? 3 : n);
          break;
        case u'T':
          Sub(n == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth);
          break;
        case u'C':
          Sub(s_.ShortDateFormat, depth);
          if (t_.Hour != 0 || t_.Minute != 0 || t_.Second != 0 || t_.Millisecond != 0) {
            out_.push_back(u' ');
            Sub(s_.LongTimeFormat, depth);
          }
          break;
        case u'E':
          Number(t_.Year - s_.EraYearOffset, n >= 2 ? 2 : 1);
          break;
        case u'G':
          out_ += n == 1 ? s_.EraShortName : s_.EraLongName;
          break;
        default:
          out_.append(f.substr(i, n));
      }
      lastLetter = u;
      i = j;
    }
  }

  std::u16string Result() { return std::move(out_); }

 private:
  // A regional sub-format, itself in the format language; nesting stops after two levels, so
  // a regional format that names itself cannot loop.
  void Sub(const std::u16string& f, int depth) {
    if (depth < 2) Append(f, depth + 1);
  }

  std::size_t AmPm(std::u16string_view f, std::size_t i) {
    const bool am = t_.Hour < 12;
    if (StartsWith(f, i, u"AM/PM")) {
      out_.append(f.substr(am ? i : i + 3, 2));
      return i + 5;
    }
    if (StartsWith(f, i, u"A/P")) {
      out_.push_back(f[am ? i : i + 2]);
      return i + 3;
    }
    out_ += am ? s_.TimeAMString : s_.TimePMString;  // AMPM
    return i + 4;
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
