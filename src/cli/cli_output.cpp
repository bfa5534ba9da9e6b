/*
 * Builds the text foldwatch-cli writes: each listed change as a tab-separated, NUL-ended or JSON
 * line, the ready line for standard error, and standard-error text split into lines.
 * AppendChangeLine picks the time text, then either hands the row to AppendJsonLine, which writes
 * paths through AppendJsonString and adds a base64 field when a path holds a lone surrogate half,
 * or writes fields through AppendTsvField. ReadyLine builds on ReadyText, which turns to
 * SeveralRootsText for more than one root. IsoTime and EpochTime write their numbers with
 * AppendDigits. No state is kept between calls.
 */
#include "cli/cli_output.h"

#include <cstdint>
#include <string>

#include "app/list_export.h"
#include "i18n/language.h"
#include "platform/console.h"
#include "platform/text.h"

namespace fw {
namespace {

// `text` with its first %d replaced by `value`.
std::u16string WithNumber(std::u16string text, long long value) {
  // Only the first "%d" is replaced; a translated text without one comes back unchanged.
  if (const auto at = text.find(u"%d"); at != std::u16string::npos) {
    text.replace(at, 2, IntToU16(value));
  }
  return text;
}

// The decimal digits of a number that is not negative, with leading zeros to `width`.
void AppendDigits(std::string& out, long long value, std::size_t width) {
  // The do-while makes zero give "0"; digits are built from the right by inserting at the front,
  // and `width` only pads: width 4 with 12345 gives "12345".
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value > 0);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

bool AppendJsonString(std::string& out, std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  auto escape = [&](char16_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kHex[(c >> shift) & 15];
  };
  bool whole = true;
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    // A high half followed by a low half is one character: both units are converted together into
    // a four-byte UTF-8 sequence and the low one is skipped.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf16AsUtf8(text.substr(i, 2), out);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      escape(c);
      whole = false;
    } else if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      escape(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf16AsUtf8(text.substr(i, 1), out);
    }
  }
  out += '"';
  return whole;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three bytes gives four characters; bytes past the end read as zero and the
  // characters they alone fill become '=': "ab" gives n = 0x616200 and "YWI=". Empty input gives
  // an empty string.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    auto byte = [&](std::size_t at) -> std::uint32_t {
      return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0U;
    };
    const std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

namespace {

// "Watching 3 folders and 20001 subfolders": several roots, FoldersWatched counting them too.
std::u16string SeveralRootsText(const TWatchProgress& progress, bool subdirectories,
                                std::int64_t roots) {
  std::u16string text = WithNumber(TranslateText(u"Watching %d folders"), roots);
  // A negative count means the system did not count folders, so only the wording for subfolders is
  // possible.
  if (progress.FoldersWatched < 0) {
    return subdirectories ? text + TranslateText(u" and their subfolders") : text;
  }
  // FoldersWatched includes the roots: 3 roots and 20004 watched give "and 20001 subfolders"; zero
  // or fewer below adds nothing.
  const std::int64_t below = progress.FoldersWatched - roots;
  if (below == 1) return text + TranslateText(u" and 1 subfolder");
  if (below > 1) return text + WithNumber(TranslateText(u" and %d subfolders"), below);
  return text;
}

}  // namespace

std::u16string ReadyText(const TWatchProgress& progress, bool subdirectories, std::int64_t roots) {
  if (roots > 1) return SeveralRootsText(progress, subdirectories, roots);
  // One folder either when exactly one is counted, or when nothing is counted and subfolders are
  // not watched.
  if (progress.FoldersWatched == 1 || (progress.FoldersWatched < 0 && !subdirectories)) {
    return TranslateText(u"Watching 1 folder");
  }
  if (progress.FoldersWatched < 0) {
    // Windows watches the tree as a whole and does not count its folders.
    return TranslateText(u"Watching the folder and its subfolders");
  }
  return WithNumber(TranslateText(u"Watching %d folders"), progress.FoldersWatched);
}

std::u16string ReadyLine(const TWatchProgress& progress, bool subdirectories, long long readyMs,
                         std::int64_t roots) {
  std::u16string line = ReadyText(progress, subdirectories, roots);
  // Zero or a negative count adds nothing: "Watching 81 folders, 2 folders left out by the
  // patterns (ready in 12 ms)".
  if (progress.FoldersLeftOut == 1) {
    line += TranslateText(u", 1 folder left out by the patterns");
  } else if (progress.FoldersLeftOut > 1) {
    line += WithNumber(TranslateText(u", %d folders left out by the patterns"),
                       progress.FoldersLeftOut);
  }
  return line + u" " + WithNumber(TranslateText(u"(ready in %d ms)"), readyMs);
}

std::string IsoTime(const TLocalTime& t) {
  // The offset's size is split into hours and minutes and its sign written apart: -330 minutes
  // gives "-05:30".
  const int offset = t.UtcOffsetMinutes < 0 ? -t.UtcOffsetMinutes : t.UtcOffsetMinutes;
  std::string text;
  AppendDigits(text, t.Year, 4);
  text += '-';
  AppendDigits(text, t.Month, 2);
  text += '-';
  AppendDigits(text, t.Day, 2);
  text += 'T';
  AppendDigits(text, t.Hour, 2);
  text += ':';
  AppendDigits(text, t.Minute, 2);
  text += ':';
  AppendDigits(text, t.Second, 2);
  text += '.';
  AppendDigits(text, t.Millisecond, 3);
  text += t.UtcOffsetMinutes < 0 ? '-' : '+';
  AppendDigits(text, offset / 60, 2);
  text += ':';
  AppendDigits(text, offset % 60, 2);
  return text;
}

std::string EpochTime(const TLocalTime& t) {
  // Both parts have the sign of the whole (-500 ms: 0 and -500), and fit when negated.
  const long long seconds = t.EpochMs / 1000, ms = t.EpochMs % 1000;
  // The sign comes from the whole, since the seconds part is 0 for anything between -999 and -1
  // ms.
  std::string text = t.EpochMs < 0 ? "-" : "";
  AppendDigits(text, seconds < 0 ? -seconds : seconds, 1);
  text += '.';
  AppendDigits(text, ms < 0 ? -ms : ms, 3);
  return text;
}

namespace {
const char* KindWord(TEntryKind kind) {
  return kind == TEntryKind::Folder ? "folder" : kind == TEntryKind::File ? "file" : "unknown";
}

// A path as a JSON field, with a second field of its bytes in base64 where it is not UTF-8.
void AppendJsonPath(std::string& out, const char* name, std::u16string_view path) {
  // The leading comma means a path field can never come first; AppendJsonLine always writes "time"
  // before it.
  out += std::string(",\"") + name + "\":";
  if (!AppendJsonString(out, path)) {
    // The name's bytes as they are, for whoever needs the file itself.
    out += std::string(",\"") + name + R"(_base64":")" + Base64(Utf16ToUtf8(path)) + '"';
  }
}

// The process's name as text: its bytes, the ones that are not UTF-8 kept as in names.
std::u16string ProcessName(const TChangeWho& who) {
  std::u16string name;
  AppendUtf8AsUtf16(who.NameBytes(), name);
  return name;
}

// --who: the process id (empty where not known), a tab, and the process's name.
void AppendWhoFields(std::string& out, const TChangeWho& who) {
  // A pid of 0 is taken as unknown: the field is left empty, but the tab is still written so the
  // fields keep their positions.
  if (who.Pid != 0) out += std::to_string(who.Pid);
  out += '\t';
  AppendTsvField(out, ProcessName(who));
}

void AppendJsonLine(std::string& out, const TChangeRow& row, const std::u16string& timeText,
                    const std::u16string& event, bool who) {
  // "time" is in the form asked for, "time_iso" always in ISO 8601; optional fields appear only
  // when set: inferred when true, kind when known, from when non-empty, pid and process only with
  // --who and a known pid.
  out += "{\"time\":";
  AppendJsonString(out, timeText);
  out += R"(,"time_iso":")" + IsoTime(row.Time) + '"';
  out += ",\"event\":";
  AppendJsonString(out, event);
  AppendJsonPath(out, "path", row.FullPath);
  if (row.Inferred) out += R"(,"inferred":true)";
  if (row.Kind != TEntryKind::Unknown)
    out += std::string(R"(,"kind":")") + KindWord(row.Kind) + '"';
  if (!row.From.empty()) AppendJsonPath(out, "from", row.From);
  if (who && row.Who.Pid != 0) {
    out += R"(,"pid":)" + std::to_string(row.Who.Pid) + R"(,"process":)";
    AppendJsonString(out, ProcessName(row.Who));
  }
  if (!row.Root.empty()) AppendJsonPath(out, "folder", row.Root);
  out += '}';
}
}  // namespace

void AppendChangeLine(std::string& out, const TChangeRow& row, TLineFormat format, TTimeForm time,
                      bool kinds, bool who) {
  const std::u16string event = EventTextOf(row.Action);
  // Local takes the row's already formatted Timestamp as it is.
  const std::u16string timeText = time == TTimeForm::Iso     ? Utf8ToUtf16(IsoTime(row.Time))
                                  : time == TTimeForm::Epoch ? Utf8ToUtf16(EpochTime(row.Time))
                                                             : row.Timestamp;
  if (format == TLineFormat::Json) {
    AppendJsonLine(out, row, timeText, event, who);
    return;
  }
  AppendTsvField(out, timeText);
  out += '\t';
  AppendTsvField(out, event);
  out += '\t';
  // In Null records the path goes last, as raw UTF-8 without escaping, since the reader splits
  // only at NUL.
  if (format == TLineFormat::Null) {
    out += row.Inferred ? "inferred\t" : "live\t";
    if (kinds) out += std::string(KindWord(row.Kind)) + '\t';
    if (who) {
      AppendWhoFields(out, row.Who);
      out += '\t';
    }
    AppendUtf16AsUtf8(row.FullPath, out);
    return;
  }
  AppendTsvField(out, row.FullPath);
  // With --kinds both the live or inferred field and the kind are always written; without it, a
  // live row has one field fewer than an inferred one.
  if (kinds) {
    out += row.Inferred ? "\tinferred\t" : "\tlive\t";
    out += KindWord(row.Kind);
  } else if (row.Inferred) {
    out += "\tinferred";
  }
  if (who) {
    out += '\t';
    AppendWhoFields(out, row.Who);
  }
}

std::string StandardErrorText(std::u16string_view text, TSeverity severity, bool journal) {
  std::string_view priority;
  // Info lines, and every line when not writing to the journal, get no prefix.
  if (journal && severity == TSeverity::Error) priority = "<3>";
  if (journal && severity == TSeverity::Warning) priority = "<4>";
  std::string out;
  const std::string bytes = Utf16ToUtf8(text);
  std::size_t start = 0;
  // Each '\n' ends a line; every line gets the prefix and the console's line end. "a\nb" as a
  // journal warning gives "<4>a", end, "<4>b", end; a text ending in '\n' gets a last, empty line
  // of its own.
  for (;;) {
    const std::size_t end = bytes.find('\n', start);
    out += priority;
    out.append(bytes, start, end == std::string::npos ? std::string::npos : end - start);
    out += ConsoleLineEnd();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace fw
