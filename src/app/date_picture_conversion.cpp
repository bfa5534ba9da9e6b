#include "app/date_picture_conversion.h"

#include <algorithm>
#include <optional>

#include "app/quoted_text.h"

namespace fw {
namespace {

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Appends literal text so that the format language copies it: letters and quote signs are
// enclosed in quotes, the separator sign becomes its stand-in.
void Literal(std::u16string& out, char16_t c, char16_t separator, char16_t standIn) {
  if (c == separator) {
    out.push_back(standIn);
  } else if (c == u'"') {
    out += u"'\"'";
  } else if (IsAsciiLetter(c) || c == u'\'' || c == u'/' || c == u':') {
    out.push_back(u'"');
    out.push_back(c);
    out.push_back(u'"');
  } else {
    out.push_back(c);
  }
}

}  // namespace

std::u16string FromPosixPattern(std::u16string_view p, char16_t separator, bool isTime) {
  const char16_t standIn = isTime ? u':' : u'/';
  std::u16string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != u'%' || i + 1 >= p.size()) {
      Literal(out, p[i], separator, standIn);
      continue;
    }
    char16_t c = p[++i];
    // Flags, widths and the E/O modifiers change nothing here.
    while (
        (c == u'E' || c == u'O' || c == u'-' || c == u'_' || c == u'0' || c == u'^' || c == u'#') &&
        i + 1 < p.size()) {
      c = p[++i];
    }
    switch (c) {
      case u'd':
        out += u"dd";
        break;
      case u'e':
        out += u"d";
        break;
      case u'm':
        out += u"mm";
        break;
      case u'y':
        out += u"yy";
        break;
      case u'Y':
      case u'G':
        out += u"yyyy";
        break;
      case u'b':
      case u'h':
        out += u"mmm";
        break;
      case u'B':
        out += u"mmmm";
        break;
      case u'a':
        out += u"ddd";
        break;
      case u'A':
        out += u"dddd";
        break;
      case u'H':
      case u'I':
        out += u"hh";
        break;  // 12 hours when AMPM follows
      case u'k':
      case u'l':
        out += u"h";
        break;
      case u'M':
        out += u"nn";
        break;
      case u'S':
        out += u"ss";
        break;
      case u'p':
      case u'P':
        out += u"AMPM";
        break;
      case u'D':
        out += u"mm/dd/yy";
        break;
      case u'F':
        out += u"yyyy-mm-dd";
        break;
      case u'T':
        out += u"hh:nn:ss";
        break;
      case u'R':
        out += u"hh:nn";
        break;
      case u'r':
        out += u"hh:nn:ss AMPM";
        break;
      case u'n':
      case u't':
        out.push_back(u' ');
        break;
      case u'%':
        out.push_back(u'%');
        break;
      default:
        break;  // time zones, week numbers and the like have no place here
    }
  }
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
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\'') {  // quoted text, '' is one quote sign
      const TQuotedText quoted = ReadQuoted(p, i, true);
      for (char16_t t : quoted.Text)
        Literal(out, t, 0, standIn);
      i = quoted.Next;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j] == c)
      ++j;
    if (const auto field = PictureField(c, j - i)) {
      out += *field;
    } else {
      for (std::size_t k = i; k < j; ++k)
        Literal(out, p[k], separator, standIn);
    }
    i = j;
  }
  return out;
}

char16_t PosixPatternSeparator(std::u16string_view p, char16_t fallback) {
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == u'%') {
      ++i;
      continue;
    }
    if (p[i] != u' ' && !IsAsciiLetter(p[i])) return p[i];
  }
  return fallback;
}

std::u16string WithoutSeconds(const std::u16string& longTime) {
  const std::size_t s = longTime.find_first_of(u"sS");
  if (s == std::u16string::npos) return longTime;
  std::size_t from = s, to = s;
  while (to < longTime.size() && (longTime[to] == u's' || longTime[to] == u'S'))
    ++to;
  // Take the separator in front of the seconds with them.
  if (from > 0 && longTime[from - 1] == u':') --from;
  return longTime.substr(0, from) + longTime.substr(to);
}

}  // namespace fw
