#include "app/date_picture_conversion.h"

#include <algorithm>
#include <optional>

#include "app/quoted_text.h"

namespace fw {
namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Signs that can separate the numbers of a date or a time: ASCII punctuation. Letters of any
// script (年, 時, 시) are words of the pattern, never separators.
bool IsSeparatorSign(char16_t c) {
  return c > u' ' && c < 0x7F && !IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'%';
}

// Whether the format language could take a sign for something else than itself: letters (of
// any script: the language's letters are ASCII, but a word is kept whole), quote signs and the
// separator stand-ins.
bool NeedsQuotes(char16_t c) {
  return IsAsciiLetter(c) || c >= 0x80 || c == u'"' || c == u'\'' || c == u'/' || c == u':';
}

// Literal text of a pattern, as the format language copies it: the regional separator becomes
// its stand-in; letters, words and signs of the language are quoted (in double quotes, a double
// quote sign in single ones); other signs, digits and spaces stand for themselves.
class TLiteralWriter {
 public:
  TLiteralWriter(std::u16string& out, char16_t separator, char16_t standIn)
      : out_(out), separator_(separator), standIn_(standIn) {}

  void Put(char16_t c) {
    if (c == separator_ && separator_ != 0) {
      Close();
      out_.push_back(standIn_);
    } else if (!NeedsQuotes(c)) {
      Close();
      out_.push_back(c);
    } else if (c == u'"') {
      Close();
      out_ += u"'\"'";
    } else {
      if (!open_) out_.push_back(u'"');
      open_ = true;
      out_.push_back(c);
    }
  }
  // A sign that must show as itself: the stand-in only when it is the regional separator.
  void PutExactly(char16_t c) {
    if (c == separator_ || !NeedsQuotes(c)) return Put(c);
    Close();
    out_ += u"\"";
    out_.push_back(c);
    out_ += u"\"";
  }
  void Put(std::u16string_view text) {
    for (char16_t c : text)
      Put(c);
  }
  // Ends the quoted text, so that a field can follow.
  void Close() {
    if (open_) out_.push_back(u'"');
    open_ = false;
  }

 private:
  std::u16string& out_;
  char16_t separator_, standIn_;
  bool open_ = false;
};

// One conversion of a strftime pattern: "%-d", "%Ey", "%OH".
struct TDirective {
  char16_t conversion = 0;
  bool unpadded = false;  // the "-" flag
  std::size_t end = 0;    // after it
};

TDirective ReadDirective(std::u16string_view p, std::size_t percent) {
  TDirective d;
  std::size_t i = percent + 1;
  // Flags, a width, and the E/O modifiers (alternative eras and digits: ours are plain).
  while (i < p.size() && (p[i] == u'-' || p[i] == u'_' || p[i] == u'0' || p[i] == u'^' ||
                          p[i] == u'#' || (p[i] >= u'1' && p[i] <= u'9'))) {
    d.unpadded = d.unpadded || p[i] == u'-';
    ++i;
  }
  while (i < p.size() && (p[i] == u'E' || p[i] == u'O'))
    ++i;
  if (i < p.size()) d.conversion = p[i++];
  d.end = i;
  return d;
}

// The format-language field of a conversion; nothing for what the language cannot show (time
// zones, week numbers, the century alone).
std::u16string_view PosixField(const TDirective& d) {
  switch (d.conversion) {
    case u'd':
      return d.unpadded ? u"d" : u"dd";
    case u'e':
      return u"d";
    case u'm':
      return d.unpadded ? u"m" : u"mm";
    case u'y':
      return u"yy";
    case u'Y':
    case u'G':
      return u"yyyy";
    case u'b':
    case u'h':
      return u"mmm";
    case u'B':
      return u"mmmm";
    case u'a':
      return u"ddd";
    case u'A':
      return u"dddd";
    case u'H':
    case u'I':
      return d.unpadded ? u"h" : u"hh";
    case u'k':
    case u'l':
      return u"h";
    case u'M':
      return d.unpadded ? u"n" : u"nn";
    case u'S':
      return d.unpadded ? u"s" : u"ss";
    case u'p':
    case u'P':
      return u"AMPM";
    default:
      return {};
  }
}

// The fixed compositions of strftime, with their signs as literal text (not the regional
// separators). Empty for any other conversion.
std::u16string_view PosixComposition(char16_t c) {
  switch (c) {
    case u'D':
      return u"%m\x01/%d\x01/%y";
    case u'F':
      return u"%Y\x01-%m\x01-%d";
    case u'T':
      return u"%H\x01:%M\x01:%S";
    case u'R':
      return u"%H\x01:%M";
    case u'r':
      return u"%I\x01:%M\x01:%S %p";
    default:
      return {};
  }
}

bool IsTwelveHour(char16_t c) {
  return c == u'I' || c == u'l';
}
bool IsTwentyFourHour(char16_t c) {
  return c == u'H' || c == u'k';
}

// A 24-hour hour followed by an AM/PM (before the next hour): the format language would show
// that hour on a 12-hour clock, so the AM/PM is left out there.
bool AmPmAfterTwentyFourHour(std::u16string_view p, std::size_t from) {
  for (std::size_t i = from; i < p.size(); ++i) {
    if (p[i] != u'%') continue;
    const TDirective d = ReadDirective(p, i);
    if (IsTwelveHour(d.conversion) || IsTwentyFourHour(d.conversion)) return false;
    if (d.conversion == u'p' || d.conversion == u'P') return true;
    i = d.end - 1;
  }
  return false;
}

// "%%", "%n" and "%t": the sign itself; 0 for any other conversion.
char16_t LiteralSign(char16_t c) {
  return c == u'%' ? u'%' : c == u'n' ? u'\n' : c == u't' ? u'\t' : char16_t{0};
}

void ConvertPosix(std::u16string_view p, TLiteralWriter& literal, std::u16string& out);

// One conversion; `i` is after it (and moves on when the next one is taken with it).
void ConvertDirective(std::u16string_view p, const TDirective& d, std::size_t& i, bool dropAmPm,
                      TLiteralWriter& literal, std::u16string& out) {
  if (const char16_t sign = LiteralSign(d.conversion)) return literal.Put(sign);
  if (const std::u16string_view parts = PosixComposition(d.conversion); !parts.empty()) {
    return ConvertPosix(parts, literal, out);
  }
  const bool yearFollows =
      i + 1 < p.size() && p[i] == u'%' && ReadDirective(p, i).conversion == u'y';
  if (d.conversion == u'C' && yearFollows) {
    literal.Close();
    out += u"yyyy";  // century and year: the year
    i = ReadDirective(p, i).end;
    return;
  }
  if ((d.conversion == u'p' || d.conversion == u'P') && dropAmPm) return;
  if (const std::u16string_view field = PosixField(d); !field.empty()) {
    literal.Close();
    out += field;
  }
}

void ConvertPosix(std::u16string_view p, TLiteralWriter& literal, std::u16string& out) {
  bool dropAmPm = false;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == u'\x01' && i + 1 < p.size()) {  // a sign of a composition: that sign itself
      literal.PutExactly(p[i + 1]);
      i += 2;
      continue;
    }
    if (p[i] != u'%' || i + 1 >= p.size()) {
      literal.Put(p[i++]);
      continue;
    }
    const TDirective d = ReadDirective(p, i);
    i = d.end;
    if (IsTwelveHour(d.conversion)) dropAmPm = false;
    if (IsTwentyFourHour(d.conversion)) dropAmPm = AmPmAfterTwentyFourHour(p, i);
    ConvertDirective(p, d, i, dropAmPm, literal, out);
  }
}

}  // namespace

std::u16string FromPosixPattern(std::u16string_view p, char16_t separator, bool isTime) {
  std::u16string out;
  TLiteralWriter literal(out, separator, isTime ? u':' : u'/');
  ConvertPosix(p, literal, out);
  literal.Close();
  return out;
}

namespace {

// The format-language text of a run of `n` picture letters `c`; nothing for a sign that stands
// for itself.
std::optional<std::u16string> PictureField(char16_t c, std::size_t n) {
  switch (c) {
    case u'd':
      return std::u16string(std::min<std::size_t>(n, 4), u'd');
    case u'M':
      return std::u16string(std::min<std::size_t>(n, 4), u'm');
    case u'y':
      return n <= 2 ? u"yy" : u"yyyy";
    case u'g':
      return n == 1 ? u"g" : u"gg";
    case u'h':
    case u'H':
      return std::u16string(std::min<std::size_t>(n, 2), u'h');
    case u'm':
      return std::u16string(std::min<std::size_t>(n, 2), u'n');
    case u's':
      return std::u16string(std::min<std::size_t>(n, 2), u's');
    case u't':
      return u"AMPM";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::u16string FromWindowsPicture(std::u16string_view p, char16_t separator, bool isTime) {
  const char16_t standIn = isTime ? u':' : u'/';
  std::u16string out;
  TLiteralWriter literal(out, separator, standIn);
  TLiteralWriter quotedLiteral(out, 0, standIn);  // quoted text has no separators
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\'') {  // quoted text, '' is one quote sign
      const TQuotedText quoted = ReadQuoted(p, i, true);
      literal.Close();
      quotedLiteral.Put(quoted.Text);
      quotedLiteral.Close();
      i = quoted.Next;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j] == c)
      ++j;
    if (const auto field = PictureField(c, j - i)) {
      literal.Close();
      out += *field;
    } else {
      literal.Put(p.substr(i, j - i));
    }
    i = j;
  }
  literal.Close();
  return out;
}

char16_t PosixPatternSeparator(std::u16string_view p, char16_t fallback) {
  // A separator stands between two fields: "." in "%d.%m.%Y", ":" in "%H:%M".
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != u'%') continue;
    const std::size_t after = ReadDirective(p, i).end;
    if (after + 1 < p.size() && IsSeparatorSign(p[after]) && p[after + 1] == u'%') {
      return p[after];
    }
    i = after - 1;
  }
  return fallback;
}

std::u16string WithoutSeconds(const std::u16string& longTime) {
  // The seconds outside quoted text.
  std::size_t from = std::u16string::npos;
  for (std::size_t i = 0; i < longTime.size(); ++i) {
    const char16_t c = longTime[i];
    if (c == u'"' || c == u'\'') {
      const std::size_t close = longTime.find(c, i + 1);
      if (close == std::u16string::npos) break;
      i = close;
    } else if (c == u's' || c == u'S') {
      from = i;
      break;
    }
  }
  if (from == std::u16string::npos) return longTime;
  std::size_t to = from;
  while (to < longTime.size() && (longTime[to] == u's' || longTime[to] == u'S'))
    ++to;
  if (from > 0 && longTime[from - 1] == u':') {
    --from;  // the separator in front of the seconds goes with them
  } else if (to < longTime.size() && longTime[to] == u'"') {
    // A word after the seconds ("秒") is theirs.
    const std::size_t close = longTime.find(u'"', to + 1);
    if (close != std::u16string::npos) to = close + 1;
  }
  return longTime.substr(0, from) + longTime.substr(to);
}

}  // namespace fw
