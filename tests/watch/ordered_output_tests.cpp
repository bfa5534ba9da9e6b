// The ordered output of a change source on its own, as a table of scripts: placeholders filled
// in any order, what waits behind them, a new folder's listing captured into its placeholder,
// changes whose path is resolved when they go out, and batches bounded by the capacity.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "watch/change_source.h"
#include "watch/notify_buffer.h"
#include "watch/notify_record.h"
#include "watch/ordered_output.h"

namespace fw {
namespace {

// Batches as text: "+a -b/" (a file added, a folder removed), batches apart by " | ".
class TTextSink final : public TChangeSink {
 public:
  // Each call is one batch, and " | " between batches lets the expected strings show exactly where
  // the output split.
  void Deliver(const TChangeBatch& changes) override {
    if (!text.empty()) text += " | ";
    for (std::size_t i = 0; i < changes.Size(); ++i) {
      const TChange change = changes[i];
      if (i > 0) text += ' ';
      // change.Action is an ordinal counted from 0. For example, '~' at index 2 is the Modified
      // change that Change builds as code 3.
      text += "+-~<>"[change.Action];
      for (char16_t unit : change.Name)
        text += static_cast<char>(unit);
      if (change.Flags & cfFolder) text += '/';
    }
  }
  // The sink ignores errors and never asks to abort, so only ordering and batching show in the
  // text.
  void ReportError(const std::u16string&, std::int32_t) override {}
  bool AbortRequested() override { return false; }

  std::string text;
};

// "+a" (file) or "-d/" (folder) as a held change.
THeldChange Change(const std::string& text) {
  static const std::string kActions = "+-~<>";
  // Action codes count from 1. For example, "-d/" gives find('-') + 1 = 2, a folder, with the name
  // "d".
  const bool isDir = text.back() == '/';
  const std::string name = text.substr(1, text.size() - 1 - (isDir ? 1 : 0));
  return {static_cast<std::int32_t>(kActions.find(text[0]) + 1), isDir,
          std::u16string(name.begin(), name.end())};
}

// One step of a script.
struct TStep {
  enum TOp { Emit, Inside, Hold, Fill, FillCaptured, StartCapture, EndCapture, Flush, Only };
  TOp op;
  std::string text;  // Emit, Inside: the change ("+x"); Fill: changes apart by spaces
  // The placeholder key used by Hold, Fill, FillCaptured and Only.
  std::uint64_t key = 0;
  int id = -1;            // Inside: the place (1: "moved", 2: gone)
  bool expected = false;  // Only
};

// The builders rely on aggregate initialization filling fields in declaration order, which is why
// Inside passes a zero key before its id.
TStep Emit(std::string change) {
  return {TStep::Emit, std::move(change)};
}
TStep Inside(int id, std::string change) {
  return {TStep::Inside, std::move(change), 0, id};
}
TStep Hold(std::uint64_t key) {
  return {TStep::Hold, {}, key};
}
TStep Fill(std::uint64_t key, std::string changes = {}) {
  return {TStep::Fill, std::move(changes), key};
}
TStep FillCaptured(std::uint64_t key) {
  return {TStep::FillCaptured, {}, key};
}
TStep StartCapture() {
  return {TStep::StartCapture, {}};
}
TStep EndCapture() {
  return {TStep::EndCapture, {}};
}
TStep FlushNow() {
  return {TStep::Flush, {}};
}
TStep Only(std::uint64_t key, bool expected) {
  return {TStep::Only, {}, key, -1, expected};
}

// Splits on single spaces, so "<a >z" gives two changes, and empty text gives none, which is how
// Fill(key) makes an empty fill.
std::vector<THeldChange> Changes(const std::string& text) {
  std::vector<THeldChange> changes;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    changes.push_back(Change(text.substr(start, end - start)));
    start = end + 1;
  }
  return changes;
}

// Runs a script and flushes at its end; returns what the sink got.
std::string RunScript(const std::vector<TStep>& steps, std::size_t capacity) {
  TTextSink sink;
  // The resolver turns place 1 into "moved/" followed by the byte path. It returns false for any
  // other id, which the scripts use as a place that is gone, so the change is dropped.
  TOrderedOutput output(sink, capacity, [](int id, std::string_view bytes, std::u16string& path) {
    if (id != 1) return false;
    path = u"moved/";
    path.append(bytes.begin(), bytes.end());
    return true;
  });
  // While a capture is on, emitted changes land here. FillCaptured hands the list over through
  // std::exchange, which empties it for a later capture.
  std::vector<THeldChange> captured;
  for (const TStep& step : steps) {
    switch (step.op) {
      case TStep::Emit: {
        const THeldChange c = Change(step.text);
        output.Emit(c.action, c.isDir, c.name);
        break;
      }
      case TStep::Inside: {
        const THeldChange c = Change(step.text);
        output.EmitInside(c.action, c.isDir, step.id, std::string(c.name.begin(), c.name.end()));
        break;
      }
      case TStep::Hold:
        output.Hold(step.key);
        break;
      case TStep::Fill:
        output.Fill(step.key, Changes(step.text));
        break;
      case TStep::FillCaptured:
        output.Fill(step.key, std::exchange(captured, {}));
        break;
      case TStep::StartCapture:
        output.Capture(&captured);
        break;
      case TStep::EndCapture:
        output.Capture(nullptr);
        break;
      case TStep::Flush:
        output.Flush();
        break;
      case TStep::Only:
        // Streams the key so that a failing check names its placeholder.
        EXPECT_EQ(output.OnlyPlaceholderHeld(step.key), step.expected) << step.key;
        break;
    }
  }
  // The final flush sends whatever is still released but unsent, so every expected string covers
  // the whole script.
  output.Flush();
  return sink.text;
}

TEST(OrderedOutput, ChangesGoOutInTheOrderOfTheirPlaces) {
  // A key above 32 bits, showing that placeholder keys use the full 64 bits.
  constexpr std::uint64_t kFolder = std::uint64_t{1} << 32;
  // With 4096 bytes no case splits on capacity. The last three cases allow exactly two
  // one-character entries per batch, so a third starts a new batch.
  const std::size_t roomy = 4096;
  struct Case {
    const char* what;
    std::vector<TStep> steps;
    std::size_t capacity;
    std::string expected;
  };
  // In "the later placeholder filled first", FlushNow finds nothing released because everything
  // waits behind key 7, so the result is one batch. In "out up to the next placeholder only", the
  // flush after Fill(7) sends "-a +b", and "+c" leaves later in its own batch.
  const std::vector<Case> cases = {
      {"nothing held: out at once",
       {Emit("+a"), Emit("~b/"), FlushNow(), Emit("-c")},
       roomy,
       "+a ~b/ | -c"},
      {"held behind a placeholder until it is filled",
       {Hold(7), Emit("+b"), FlushNow(), Fill(7, "<a >z")},
       roomy,
       "<a >z +b"},
      {"an empty fill lets out what waited", {Hold(7), Emit("+b/"), Fill(7)}, roomy, "+b/"},
      {"the later placeholder filled first waits for the earlier one",
       {Hold(7), Emit("+b"), Hold(8), Emit("+c"), Fill(8, "-x"), FlushNow(), Fill(7, "-a")},
       roomy,
       "-a +b -x +c"},
      {"out up to the next placeholder only",
       {Hold(7), Emit("+b"), Hold(8), Emit("+c"), Fill(7, "-a"), FlushNow(), Fill(8)},
       roomy,
       "-a +b | +c"},
      {"a fill of an unknown key changes nothing held",
       {Hold(7), Emit("+b"), Fill(9, "-x"), FlushNow(), Fill(7)},
       roomy,
       "+b"},
      {"a change inside a moved place gets its path when it goes out",
       {Hold(7), Inside(1, "~x"), Emit("+b"), Fill(7, "-a/")},
       roomy,
       "-a/ ~moved/x +b"},
      {"a change inside a place that is gone is dropped",
       {Hold(7), Inside(2, "~x"), Emit("+b"), Fill(7)},
       roomy,
       "+b"},
      {"a listing captured fills its placeholder, before what came after",
       {Hold(kFolder), Emit("+later"), StartCapture(), Emit("+f/x"), Inside(1, "+y/"), EndCapture(),
        FlushNow(), FillCaptured(kFolder)},
       roomy,
       "+f/x +moved/y/ +later"},
      {"a capture takes changes even when nothing is held",
       {StartCapture(), Emit("+x"), EndCapture(), FlushNow(), Hold(kFolder), Emit("+b"),
        FillCaptured(kFolder)},
       roomy,
       "+x +b"},
      {"only the placeholder held",
       {Only(7, false), Hold(7), Only(7, true), Only(8, false), Emit("+b"), Only(7, false),
        Fill(7)},
       roomy,
       "+b"},
      {"a full batch goes out before the next change",
       {Emit("+a"), Emit("+b"), Emit("+c")},
       2 * NotifyEntrySize(1),
       "+a +b | +c"},
      {"a name larger than the capacity goes out in a batch of its own",
       {Emit("+a"), Emit("+abcdefghijklmnop"), Emit("+b")},
       2 * NotifyEntrySize(1),
       "+a | +abcdefghijklmnop | +b"},
      {"filled changes count against the capacity too",
       {Hold(7), Emit("+c"), Fill(7, "+a +b")},
       2 * NotifyEntrySize(1),
       "+a +b | +c"},
  };
  for (const Case& c : cases) {
    // Streams the case's description so that a failure names its script.
    EXPECT_EQ(RunScript(c.steps, c.capacity), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace fw
