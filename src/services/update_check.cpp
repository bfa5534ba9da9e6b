/*
 * Runs one background update check and keeps its results in a shared TCheckState. RunUpdateCheck
 * clears old errors, gets the machine id, opens the update store and reads the day's bookkeeping,
 * the stored download address and the ShowUpdate setting, and it may stop early. It then builds
 * the form fields, asks over HTTPS and then over HTTP, splits the reply into lines and, only when
 * no error was recorded, hands them to TakeReply. TakeReply writes back the bookkeeping, version
 * and scrambled address, and decides NewVersionFound. TChecker runs all this on a worker thread
 * and sets CheckDone with release ordering last, so a reader that acquires it sees every result.
 */
#include "services/update_check.h"

#include <limits>
#include <new>

#include "i18n/language.h"
#include "platform/error.h"
#include "platform/locale_code.h"
#include "platform/machine_id.h"
#include "platform/os_description.h"
#include "platform/text.h"
#include "services/service_host.h"
#include "services/service_request.h"

namespace fw {
namespace {

// Separator inside error texts; AddCheckError puts two of these between recorded failures.
constexpr char16_t kCR[] = u"\r";
// Every store read and write goes to this one section.
constexpr char16_t kSection[] = u"Settings";

// The scrambler's key register: seed, multiplier and addend.
constexpr std::uint16_t kScrambleSeed = 0xB7E1;
constexpr std::uint16_t kScrambleMultiplier = 0x8C45;
constexpr std::uint16_t kScrambleAddend = 0x3A95;

// The key moves on from the scrambled byte, not the plain one, so ScrambleText and UnscrambleText
// feed the same value and stay in step. The sum and product are done in 32 bits and cut back to
// 16, which is arithmetic modulo 65536.
std::uint16_t NextKey(std::uint16_t key, std::uint8_t scrambled) {
  return static_cast<std::uint16_t>(
      (static_cast<std::uint32_t>(key) + scrambled) * kScrambleMultiplier + kScrambleAddend);
}

// Both letter cases count; -1 marks any other character, and callers reject on a negative value.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The name under which a failure's type is recorded.
std::u16string TypeName(const std::exception& e) {
  // The first match in this order gives the name; std::bad_alloc is recorded as EOutOfMemory and
  // any other std::exception as Exception.
  if (dynamic_cast<const EHttpError*>(&e) != nullptr) return u"EHttpError";
  if (dynamic_cast<const EOSError*>(&e) != nullptr) return u"EOSError";
  if (dynamic_cast<const EInOutError*>(&e) != nullptr) return u"EInOutError";
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return u"EOutOfMemory";
  return u"Exception";
}

std::u16string MessageOf(const std::exception& e) {
  // Our own Exception type gives its stored message; for any other exception, what() is taken as
  // UTF-8.
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) return ours->Message();
  return Utf8ToUtf16(e.what());
}

// The store's reads: a missing value or a failing read gives the default.
std::u16string ReadString(TCheckState& state, const char16_t* name, const std::u16string& def) {
  // With no open store (it failed to open, or the check has not opened it yet) the default comes
  // back without touching the store.
  if (!state.UpdateStore) return def;
  try {
    return state.UpdateStore->ReadString(kSection, name).value_or(def);
  } catch (const std::exception&) {
    return def;
  }
}

std::int32_t ReadInteger(TCheckState& state, const char16_t* name, std::int32_t def) {
  std::int32_t value = 0;
  // A missing value reads as the empty text, which TryStrToInt rejects, so def comes back; "abc"
  // also gives def, and "$10" gives 16.
  return TryStrToInt(ReadString(state, name, {}), value) ? value : def;
}

// Writes nothing when the store could not be opened.
void WriteString(TCheckState& state, const char16_t* name, const std::u16string& value) {
  if (state.UpdateStore) state.UpdateStore->WriteString(kSection, name, value);
}

// The slot is heap-allocated and never freed, so no checker it holds is destroyed at program exit,
// and a running worker is simply cut off with the process.
std::unique_ptr<TChecker>& CheckerSlot() {
  static auto* slot = new std::unique_ptr<TChecker>;
  return *slot;
}

}  // namespace

void TCheckState::AddCheckError(const std::u16string& Text) {
  // Text made only of control characters and spaces is dropped and leaves the flag unchanged.
  if (TrimControlAndSpace(Text).empty()) return;
  CheckErrorFlag = true;
  // Example: adding "A" and then "B" gives "A\r\rB".
  CheckErrorText = CheckErrorText.empty() ? Text : CheckErrorText + kCR + kCR + Text;
}

void TCheckState::ClearCheckErrors() {
  CheckErrorText.clear();
  CheckErrorFlag = false;
}

TCheckState& CheckState() {
  // Never destroyed: a check still running when the program ends goes on using it until the
  // process is gone.
  static auto* state = new TCheckState;
  return *state;
}

// CheckDone is written through the atomic, and the store is closed, so the next check opens it
// again.
void ResetCheckState(TCheckState& state) {
  state.CheckStarted = false;
  state.CheckDone.store(false);
  state.NewVersionFound = false;
  state.ShowUpdateValue = 0;
  state.ReportedVersion.clear();
  state.DownloadURL.clear();
  state.ClearCheckErrors();
  state.UpdateStore.reset();
}

// AppDisplayName and AppVersion stay empty and TimeoutMs keeps its default; callers fill these in.
TCheckContext DefaultCheckContext(const std::u16string& host, const std::u16string& storeLocation,
                                  std::function<std::u16string()> todayText) {
  TCheckContext context;
  context.Host = host;
  context.StoreLocation = storeLocation;
  context.TodayText = std::move(todayText);
  context.MachineGuid = [] { return GetMachineGuid(); };
  context.LocaleCode = &GetLocaleCode;
  context.OsDescription = &OperatingSystemDescription;
  return context;
}

namespace {

// The machine's id for the request; empty, with an error said, when it cannot be made.
std::u16string MachineGuidFor(TCheckState& state, const TCheckContext& context) {
  try {
    // With no MachineGuid function set, the real one is used. Any exception becomes an error text
    // and an empty id, and the check goes on.
    return context.MachineGuid ? context.MachineGuid() : GetMachineGuid();
  } catch (...) {
    state.AddCheckError(u"Error: GUID generate problem!");
    return {};
  }
}

void OpenUpdateStore(TCheckState& state, const TCheckContext& context) {
  try {
    // On failure the store stays null, so reads give their defaults and writes do nothing for the
    // rest of the run.
    state.UpdateStore = std::make_unique<TUpdateStore>(context.StoreLocation);
  } catch (...) {
    state.UpdateStore.reset();
    state.AddCheckError(u"Error: Registry open problem!");
  }
}

std::vector<std::u16string> CheckFields(TCheckState& state, const TCheckContext& context,
                                        const std::u16string& guid) {
  // The order of the fields is the request's order. An exception from OsDescription is not caught
  // here and ends the check in RunUpdateCheck's handler.
  std::vector<std::u16string> fields = {
      u"cmd=check",
      u"appname=" + context.AppDisplayName,
      u"version=" + context.AppVersion,
      u"os=" + (context.OsDescription ? context.OsDescription() : OperatingSystemDescription()),
  };
  try {
    // When the locale fails, the local field is left out and the request is still sent.
    // GetLocaleCode already catches its own failures, so this handler matters only for a
    // replacement function.
    fields.push_back(u"local=" + (context.LocaleCode ? context.LocaleCode() : GetLocaleCode()));
  } catch (...) {
    state.AddCheckError(u"Error: LocaleName2 problem!");
  }
  fields.push_back(u"guid=" + guid);
  return fields;
}

// HTTPS first; plain HTTP when that fails, and its errors replace the first ones when it works.
std::u16string RequestCheck(TCheckState& state, const TCheckContext& context,
                            const std::vector<std::u16string>& fields) {
  try {
    // On HTTPS success the reply comes back at once, and errors recorded earlier in this run stay
    // recorded.
    return ServiceRequest(ServiceUrl(true, context.Host, kCheckPath), fields, context.TimeoutMs);
  } catch (const std::exception& e) {
    state.AddCheckError(u"HTTPS Response:" + std::u16string(kCR) + MessageOf(e));
  }
  try {
    std::u16string reply =
        ServiceRequest(ServiceUrl(false, context.Host, kCheckPath), fields, context.TimeoutMs);
    // A working HTTP fallback wipes every error of this run, including the HTTPS failure and any
    // id, store or locale error, so the reply is then taken.
    state.ClearCheckErrors();
    return reply;
  } catch (const std::exception& e) {
    state.AddCheckError(u"HTTP Response:" + std::u16string(kCR) + MessageOf(e));
    // Both failed: an empty reply, and the flag is already set by two error entries.
    return {};
  }
}

// Each part of a good answer is taken on its own: one that fails leaves the others.
template <typename Step>
void BestEffort(Step step) {
  try {
    step();
  } catch (...) {
  }
}

// Date and Count are as stored before this check; Today comes from the context.
struct TLastChecks {
  std::u16string Date;
  std::int32_t Count = 0;
  std::u16string Today;
};

void TakeReply(TCheckState& state, const TCheckContext& context,
               const std::vector<std::u16string>& lines, const TLastChecks& last) {
  // Stays 1 when the bookkeeping step throws before assigning it.
  std::int32_t newCount = 1;
  BestEffort([&] {
    // Example: stored date equals today with count 2 gives 3; any other stored date gives 1.
    newCount = last.Date == last.Today ? last.Count + 1 : 1;
    WriteString(state, u"LastUpdateCheck", last.Today);
    WriteString(state, u"LastUpdateCheckCount", IntToU16(newCount));
  });
  BestEffort([&] {
    if (lines.size() >= 1) {
      state.ReportedVersion = ExtractTagValue(lines[0], u"version");
      WriteString(state, u"CurrentVersion", state.ReportedVersion);
    }
  });
  BestEffort([&] {
    if (lines.size() >= 2) {
      state.DownloadURL = ExtractTagValue(lines[1], u"url");
      // Stored scrambled; the next check reads it back with UnscrambleText.
      WriteString(state, u"CurrentURL", ScrambleText(state.DownloadURL));
    }
  });
  BestEffort([&] {
    const std::u16string announcement =
        lines.size() >= 6 ? ExtractTagValue(lines[5], u"important") : std::u16string();
    if (!TrimControlAndSpace(announcement).empty() && context.ShowAnnouncement) {
      context.ShowAnnouncement(TranslateText(u"IMPORTANT"), announcement);
    }
  });
  try {
    std::u16string digits;
    for (char16_t c : state.ReportedVersion) {
      if (c != u'.') digits.push_back(c);
    }
    std::int32_t number = 0;
    // All must hold: the reported version differs from ours (any difference, not only a greater
    // one), its text without dots parses as an integer ("1.0.2" gives "102"; an empty version
    // fails), ShowUpdate is exactly 1, and either the stored date was another day or newCount is
    // below 5.
    state.NewVersionFound = state.ReportedVersion != context.AppVersion &&
                            TryStrToInt(digits, number) && state.ShowUpdateValue == 1 &&
                            (last.Date != last.Today || newCount < 5);
  } catch (...) {
    state.NewVersionFound = false;
  }
}

}  // namespace

void RunUpdateCheck(TCheckState& state, const TCheckContext& context) {
  // Errors from a previous run must not block TakeReply in this one.
  state.ClearCheckErrors();
  const std::u16string guid = MachineGuidFor(state, context);
  OpenUpdateStore(state, context);

  TLastChecks last;
  last.Date = ReadString(state, u"LastUpdateCheck", {});
  last.Count = ReadInteger(state, u"LastUpdateCheckCount", 0);
  // The stored address is loaded even when the check stops early; text that does not unscramble
  // gives an empty address.
  if (const std::u16string url = ReadString(state, u"CurrentURL", {}); !url.empty()) {
    state.DownloadURL = UnscrambleText(url);
  }
  // ShowUpdate defaults to 1 when it is missing or unparsable. Any non-zero value other than 1
  // still sends the request but never sets NewVersionFound.
  state.ShowUpdateValue = ReadInteger(state, u"ShowUpdate", 1);

  // 0 turns the check off entirely: no request and no bookkeeping.
  if (state.ShowUpdateValue == 0) return;

  last.Today = context.TodayText ? context.TodayText() : std::u16string();
  // At most five successful checks a day.
  if (last.Date == last.Today && last.Count >= 5) return;

  try {
    const std::vector<std::u16string> fields = CheckFields(state, context, guid);
    const std::u16string reply = RequestCheck(state, context, fields);
    const std::vector<std::u16string> lines = SplitReplyLines(reply);
    // A refusal such as "ERROR..." sets the flag, so nothing from that reply is taken.
    if (reply.rfind(u"ERROR", 0) == 0) state.AddCheckError(u"INVALIDSERVERRESPONSE");
    // Any error still recorded, including id, store or locale errors not wiped by the HTTP
    // fallback, skips TakeReply.
    if (!state.CheckErrorFlag) TakeReply(state, context, lines, last);
  } catch (const std::exception& e) {
    // Example text: "EHttpError Error:\r" followed by the message.
    state.AddCheckError(TypeName(e) + u" Error:" + kCR + MessageOf(e));
  } catch (...) {
    state.AddCheckError(u"Exception Error:" + std::u16string(kCR));
  }
}

// The state is held by reference and must outlive the worker; the state from CheckState is never
// destroyed.
TChecker::TChecker(TCheckState& state, TCheckContext context)
    : state_(state), context_(std::move(context)) {}

void TChecker::Execute() {
  // Relaxed is enough: this store publishes no data.
  state_.CheckDone.store(false, std::memory_order_relaxed);
  try {
    // Nothing may escape past the final release store.
    RunUpdateCheck(state_, context_);
  } catch (...) {
    // Whatever happens, the main window gets to see the check done.
  }
  // The last thing the worker does: every result above is visible to whoever sees this.
  state_.CheckDone.store(true, std::memory_order_release);
}

// One checker per process: while the slot is filled, later calls return without starting anything,
// and their context is dropped.
void StartChecker(TCheckState& state, TCheckContext context) {
  auto& slot = CheckerSlot();
  if (slot) return;
  slot = std::make_unique<TChecker>(state, std::move(context));
  slot->Start();
}

void ReleaseChecker() {
  // The slot is emptied only when WaitFor reports the thread finished; otherwise the checker
  // stays, and StartChecker keeps refusing.
  auto& slot = CheckerSlot();
  // The worker's last step is setting the flag; it ends a moment later.
  if (slot && slot->WaitFor(2000)) slot.reset();
}

std::u16string ExtractTagValue(const std::u16string& Line, const std::u16string& Tag) {
  if (Line.empty() || Tag.empty()) return {};
  // Only the tag is lowered, not the line, so "<VERSION>1</VERSION>" does not match the tag
  // "version".
  const std::u16string tag = LowerAscii(Tag);
  const std::u16string open = u"<" + tag + u">", close = u"</" + tag + u">";
  // This keeps the opening and closing tags from overlapping: "<a></a>" is exactly their sum and
  // yields an empty value.
  if (Line.size() < open.size() + close.size()) return {};
  if (Line.compare(0, open.size(), open) != 0) return {};
  if (Line.compare(Line.size() - close.size(), close.size(), close) != 0) return {};
  return Line.substr(open.size(), Line.size() - open.size() - close.size());
}

// Two hex digits per UTF-8 byte, and the key restarts from the seed on each call, so the same text
// always gives the same output.
std::u16string ScrambleText(const std::u16string& Text) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  std::uint16_t key = kScrambleSeed;
  for (const char byte : Utf16ToUtf8(Text)) {
    const auto b = static_cast<unsigned char>(byte);
    // Only the key's high byte masks the data byte.
    const auto c = static_cast<std::uint8_t>(b ^ (key >> 8));
    key = NextKey(key, c);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0x0F]);
  }
  return out;
}

std::u16string UnscrambleText(const std::u16string& Text) {
  std::string bytes;
  std::uint16_t key = kScrambleSeed;
  // Characters are read in pairs, and a trailing odd character is ignored ("ABC" reads only "AB");
  // any non-hex digit makes the whole result empty.
  for (std::size_t i = 0; i + 1 < Text.size(); i += 2) {
    const int hi = HexValue(Text[i]), lo = HexValue(Text[i + 1]);
    if (hi < 0 || lo < 0) return {};
    const auto c = static_cast<std::uint8_t>(hi * 16 + lo);
    bytes.push_back(static_cast<char>(c ^ (key >> 8)));
    key = NextKey(key, c);
  }
  // Bytes that are not UTF-8 were not scrambled by us.
  if (!IsValidUtf8(bytes)) return {};
  return Utf8ToUtf16(bytes);
}

// Example: "a\r\nb\n" gives "a" and "b"; "a\n\nb" keeps the empty middle line; empty text gives no
// lines.
std::vector<std::u16string> SplitReplyLines(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break; a lone CR or LF is one break each.
    start = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

// Only spaces are skipped, and only in front; a tab or a trailing space makes the parse fail. "-"
// alone or "0x" alone fails at the empty-digits check.
bool TryStrToInt(const std::u16string& text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ')
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' &&
             (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size()) return false;
  // Decimal up to 2^31 (for -2^31), hexadecimal up to FFFFFFFF (taken as its 32 bits).
  const std::uint64_t limit =
      base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t n = 0;
  for (; i < text.size(); ++i) {
    const int d = HexValue(text[i]);
    if (d < 0 || d >= base) return false;
    n = n * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checked after each digit, so n stays below 2^36 and the 64-bit value never overflows.
    if (n > limit) return false;
  }
  // The negation wraps in unsigned arithmetic and keeps the low 32 bits as two's complement:
  // "-$10" gives -16.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - n) : n);
  value = static_cast<std::int32_t>(bits);
  return true;
}

// Any exception from the user locale gives "xx".
std::u16string GetLocaleCode() {
  try {
    return UserLocaleCode();
  } catch (...) {
    return u"xx";
  }
}

}  // namespace fw
