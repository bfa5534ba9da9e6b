// The rules by which inotify events become changes, tried on event orders written out in
// tables and replayed by a scripted kernel (support/fake_inotify_kernel.h). The same rules on
// real folders: inotify_watcher_tests.cpp.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sys_error.h"
#include "platform/text.h"
#include "support/fake_inotify_kernel.h"
#include "watch/inotify_watcher.h"
#include "watch/notify_buffer.h"

namespace fw {
namespace {

using test::TFakeInotifyKernel;

// Keeps what the watcher delivers as "Added a/b", "Error 1022".
struct Transcript : TInotifyWatcher::Sink {
  // Each delivered change and each error is appended in arrival order, so the joined transcript
  // also shows where an error fell among the changes, as in "Removed a; Error 1022".
  std::vector<std::string> lines;
  void Deliver(const TChangeBatch& changes) override {
    for (std::size_t i = 0; i < changes.Size(); ++i) {
      // Dropping the first two characters of the action's name gives the words the table uses,
      // such as "Added" or "RenamedOld", followed by the relative path with "/" between folders.
      lines.push_back(Utf16ToUtf8(WatchActionName(changes[i].Action).substr(2)) + " " +
                      Utf16ToUtf8(changes[i].Name));
    }
  }
  void ReportError(const std::u16string&, std::int32_t code) override {
    lines.push_back("Error " + std::to_string(code));
  }
  // Never asking to stop lets every replayed event reach the transcript.
  bool AbortRequested() override { return false; }
};

// Builds the form of a row's expected field. For example, {"Added a", "Removed a"} becomes "Added
// a; Removed a", and no lines give "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines)
    out += (out.empty() ? "" : "; ") + line;
  return out;
}

// One scenario of the table. The tree and script use one command language: tree commands such as
// mkdir, touch, mv, rm, swap and bind, and "ev <folder> <EVENTS> <name> #<cookie>" for what the
// kernel reports. "|" ends a read, "~" ends a round, and "expire" lets pending halves time out.
struct Row {
  const char* what;
  const char* tree;      // what exists before the watch starts
  const char* script;    // what happens then, in the order the kernel reports it
  const char* expected;  // the changes, "; " between them
};

// gtest finds this by argument lookup and prints the row's description in failure messages instead
// of the struct's bytes.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.what;
}

class InotifyRules : public testing::TestWithParam<Row> {};

TEST_P(InotifyRules, EventOrderGivesTheseChanges) {
  const Row& row = GetParam();
  // The reference is taken before ownership moves into the watcher, so the test can still drive
  // the kernel. The watcher is declared later in the same scope, which keeps the kernel alive
  // while Replay runs.
  auto owned = std::make_unique<TFakeInotifyKernel>(row.tree, row.script);
  TFakeInotifyKernel& kernel = *owned;
  // Declared before the watcher, so it is destroyed after it.
  Transcript out;
  TInotifyWatcher watcher(TFakeInotifyKernel::kRoot, true, 0x17F, std::size_t{4096}, out,
                          std::move(owned));
  // The tree's watches are placed first, so the script's events have watches to arrive on.
  watcher.WatchTree();
  kernel.Replay(watcher);
  EXPECT_EQ(Joined(out.lines), row.expected) << row.what;
}

// A folder written "name=alias" in a script, as in "mkdir d=d2", is addressed by its alias in
// later "ev" lines. This lets a row report events on a folder that no longer holds its first name,
// such as "ev d2 CREATE f" after d was re-created.
const Row kRows[] = {
    {"a rename inside one folder pairs its halves by cookie", "touch a",
     "mv a b; ev . MOVED_FROM a #5; ev . MOVED_TO b #5", "RenamedOld a; RenamedNew b"},
    {"a move between two folders of the tree", "mkdir x; mkdir y; touch x/f",
     "mv x/f y/f; ev x MOVED_FROM f #3; ev y MOVED_TO f #3", "Removed x/f; Added y/f"},
    {"the halves of a move split across two reads still pair", "touch a",
     "mv a b; ev . MOVED_FROM a #5; |; ev . MOVED_TO b #5", "RenamedOld a; RenamedNew b"},
    {"a half whose pair does not come in time was moved out", "touch a",
     "rm a; ev . MOVED_FROM a #9; ~; expire", "Removed a"},
    {"moved in from outside", "", "touch a; ev . MOVED_TO a #4", "Added a"},
    {"overflow while a move waits for its second half", "touch a",
     "rm a; ev . MOVED_FROM a #2; overflow", "Removed a; Error 1022"},
    {"a new folder is listed and what the kernel reports again is not repeated", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; |; ev n CREATE f; ev n MODIFY f",
     "Added n; Added n/f; Modified n/f"},
    {"a folder renamed and then written into", "mkdir old",
     "mv old new; ev . MOVED_FROM,dir old #7; ev . MOVED_TO,dir new #7; touch new/x; "
     "ev old CREATE x",
     "RenamedOld old; RenamedNew new; Added new/x"},
    {"a folder moved in is watched, its contents are not reported", "",
     "mkdir in; touch in/x; ev . MOVED_TO,dir in #1; |; touch in/y; ev in CREATE y",
     "Added in; Added in/y"},
    {"written, attributes changed, deleted", "touch a",
     "ev . MODIFY a; ev . ATTRIB a; rm a; ev . DELETE a", "Modified a; Modified a; Removed a"},
    {"a folder that holds the tree met again inside it is not followed", "mkdir a; bind . a/loop",
     "touch a/x; ev a CREATE x", "Added a/x"},
    {"the watched folder deleted: one error, then nothing", "touch a",
     "ev . DELETE_SELF; ev . DELETE a; ev . IGNORED", "Error 2"},
    {"a file system unmounted from a folder ends its watches quietly", "mkdir m; mkdir m/d",
     "mkdir m/n; rm m/n; ev m CREATE,dir n; ev m/d UNMOUNT; ev m UNMOUNT; ev m/d IGNORED; "
     "ev m IGNORED; ~; expire",
     "Added m/n"},

    // Folders renamed, swapped or re-created at speed.
    {"what a new folder holds goes out before what happened after it was made", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; touch later; ev . CREATE later",
     "Added n; Added n/f; Added later"},
    {"a folder created and renamed before its watch is added", "",
     "mkdir .t1; touch .t1/a.txt; mv .t1 pkg1; ev . CREATE,dir .t1; ev . MOVED_FROM,dir .t1 #4; "
     "ev . MOVED_TO,dir pkg1 #4; |; touch pkg1/b.txt; ev .t1 CREATE b.txt",
     "Added .t1; RenamedOld .t1; RenamedNew pkg1; Added pkg1/a.txt; Added pkg1/b.txt"},
    {"a folder created and renamed before its watch is added, the rename in the next read", "",
     "mkdir .t1; touch .t1/a.txt; mv .t1 pkg1; ev . CREATE,dir .t1; |; "
     "ev . MOVED_FROM,dir .t1 #4; ev . MOVED_TO,dir pkg1 #4",
     "Added .t1; RenamedOld .t1; RenamedNew pkg1; Added pkg1/a.txt"},
    {"subfolders made in a new folder that is renamed before their events are read", "",
     "mkdir stage; ev . CREATE,dir stage; |; mkdir stage/sub; mv stage final; "
     "ev stage CREATE,dir sub; ev . MOVED_FROM,dir stage #2; ev . MOVED_TO,dir final #2; |; "
     "touch final/sub/f; ev stage/sub CREATE f",
     "Added stage; Added stage/sub; RenamedOld stage; RenamedNew final; Added final/sub/f"},
    {"two folders exchanged: crossed cookies", "mkdir x; mkdir y",
     "swap x y; ev . MOVED_FROM,dir x #1; ev . MOVED_TO,dir y #1; ev . MOVED_FROM,dir y #2; "
     "ev . MOVED_TO,dir x #2; |; touch x/f; ev y CREATE f; touch y/g; ev x CREATE g",
     "RenamedOld x; RenamedNew y; RenamedOld y; RenamedNew x; Added x/f; Added y/g"},
    {"two folders in different folders exchanged", "mkdir a; mkdir b; mkdir a/x; mkdir b/y",
     "swap a/x b/y; ev a MOVED_FROM,dir x #1; ev b MOVED_TO,dir y #1; ev b MOVED_FROM,dir y #2; "
     "ev a MOVED_TO,dir x #2; |; touch a/x/f; ev b/y CREATE f",
     "Removed a/x; Added b/y; Removed b/y; Added a/x; Added a/x/f"},
    {"a folder renamed onto an empty folder replaces it", "mkdir a; mkdir b",
     "mv a b; ev . MOVED_FROM,dir a #1; ev . MOVED_TO,dir b #1; ev b DELETE_SELF; "
     "ev b IGNORED; |; touch b/f; ev a CREATE f",
     "RenamedOld a; RenamedNew b; Added b/f"},
    {"the halves of a move separated by other events", "touch a; touch z",
     "mv a b; ev . MOVED_FROM a #5; ev . MODIFY z; ev . MOVED_TO b #5",
     "RenamedOld a; RenamedNew b; Modified z"},
    {"the second half in the next round", "touch a",
     "mv a b; ev . MOVED_FROM a #5; ~; ev . MOVED_TO b #5", "RenamedOld a; RenamedNew b"},
    {"a first half with nothing for it in a whole round more was a move out", "touch a; touch z",
     "rm a; ev . MOVED_FROM a #5; ~; ev . MODIFY z; ~", "Removed a; Modified z"},
    {"what happens in a folder after it was moved out is not reported", "mkdir d",
     "rm d; ev . MOVED_FROM,dir d #3; ev d CREATE x; ~; ~", "Removed d"},
    {"what happens in a folder while its move is paired goes out under its new path", "mkdir d",
     "mv d e; ev . MOVED_FROM,dir d #3; touch e/x; ev d CREATE x; ev . MOVED_TO,dir e #3",
     "RenamedOld d; RenamedNew e; Added e/x"},
    {"an overflow while a folder was deleted and made again", "mkdir d",
     "rm d; mkdir d=d2; overflow; ~; touch d/f; ev d2 CREATE f", "Error 1022; Added d/f"},
    {"a new folder deleted before it could be listed is an error", "",
     "mkdir n; rm n; ev . CREATE,dir n; ev . DELETE,dir n", "Added n; Removed n; Error 2"},
    {"a new folder never found under its name is an error once nothing more comes", "",
     "mkdir n; rm n; ev . CREATE,dir n; ~; expire", "Added n; Error 2"},
    {"a name used again for a new folder before the first was watched", "",
     "mkdir .tmp=first; touch .tmp/a; mv .tmp pkg1; mkdir .tmp=second; touch .tmp/b; "
     "ev . CREATE,dir .tmp; |; ev . MOVED_FROM,dir .tmp #1; ev . MOVED_TO,dir pkg1 #1; "
     "ev . CREATE,dir .tmp; ~; expire; touch pkg1/c; ev first CREATE c; touch .tmp/d; "
     "ev second CREATE d",
     "Added .tmp; Added .tmp/b; RenamedOld .tmp; RenamedNew pkg1; Added .tmp; Added pkg1/a; "
     "Added pkg1/c; Added .tmp/d"},

    // A new folder's listing against the events of its own names: the listing shows what the
    // folder held at one moment, the events say what happened before and after it. Every row
    // replays onto the tree to give the tree as it is; a name is listed once, never again.
    {"a file created and renamed before the listing is listed under its new name only", "",
     "mkdir n; touch n/new; ev . CREATE,dir n; |; ev n CREATE old; ev n MOVED_FROM old #1; "
     "ev n MOVED_TO new #1",
     "Added n; Added n/new"},
    {"the same with the rename in a later read", "",
     "mkdir n; touch n/new; ev . CREATE,dir n; |; ev n CREATE old; |; ev n MOVED_FROM old #1; "
     "ev n MOVED_TO new #1",
     "Added n; Added n/new"},
    {"a file created and deleted before or after the listing is not reported", "",
     "mkdir n; ev . CREATE,dir n; |; ev n CREATE f; ev n MODIFY f; ev n DELETE f", "Added n"},
    {"a file created after the listing is reported with what was done to it", "",
     "mkdir n; ev . CREATE,dir n; |; touch n/f; touch z; ev n CREATE f; ev . CREATE z; "
     "ev n MODIFY f",
     "Added n; Added n/f; Added z; Modified n/f"},
    {"a file created after the listing in a folder then renamed keeps its first path", "",
     "mkdir n; ev . CREATE,dir n; |; touch n/f; mv n m; ev n CREATE f; "
     "ev . MOVED_FROM,dir n #2; ev . MOVED_TO,dir m #2",
     "Added n; Added n/f; RenamedOld n; RenamedNew m"},
    {"a file listed and then created: its creation is not reported again", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; |; ev n CREATE f; ev n MODIFY f",
     "Added n; Added n/f; Modified n/f"},
    {"a file listed and then removed", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; |; rm n/f; ev n CREATE f; ev n DELETE f",
     "Added n; Added n/f; Removed n/f"},
    {"a file never listed removed or written before the listing is not reported", "",
     "mkdir n; ev . CREATE,dir n; |; ev n MODIFY f; ev n DELETE f", "Added n"},
    {"a file never listed renamed before the listing is listed under its new name", "",
     "mkdir n; touch n/b; ev . CREATE,dir n; |; ev n MOVED_FROM a #1; ev n MOVED_TO b #1",
     "Added n; Added n/b"},
    {"a file listed and then renamed within the folder", "",
     "mkdir n; touch n/a; ev . CREATE,dir n; |; mv n/a n/b; ev n CREATE a; "
     "ev n MOVED_FROM a #1; ev n MOVED_TO b #1",
     "Added n; Added n/a; RenamedOld n/a; RenamedNew n/b"},
    {"a file created after the listing and renamed", "",
     "mkdir n; ev . CREATE,dir n; |; touch n/b; ev n CREATE a; ev n MOVED_FROM a #1; "
     "ev n MOVED_TO b #1",
     "Added n; Added n/a; RenamedOld n/a; RenamedNew n/b"},
    {"a file listed and then renamed over another listed one", "",
     "mkdir n; touch n/a; touch n/b; ev . CREATE,dir n; |; rm n/b; mv n/a n/b; "
     "ev n MOVED_FROM a #1; ev n MOVED_TO b #1",
     "Added n; Added n/a; Added n/b; RenamedOld n/a; RenamedNew n/b"},
    {"a file never listed renamed onto a name whose removal was reported", "",
     "mkdir n; touch n/y; ev . CREATE,dir n; |; ev n DELETE y; ev n MOVED_FROM x #1; "
     "ev n MOVED_TO y #1",
     "Added n; Added n/y; Removed n/y; Added n/y"},
    {"a file never listed moved to another folder before the listing", "mkdir o",
     "mkdir n; touch o/f; ev . CREATE,dir n; |; ev n MOVED_FROM f #1; ev o MOVED_TO f #1",
     "Added n; Added o/f"},
    {"a file never listed moved out of the tree before the listing", "",
     "mkdir n; ev . CREATE,dir n; |; ev n MOVED_FROM f #1; ~; expire", "Added n"},
    {"a file listed and then moved out of the tree", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; |; rm n/f; ev n MOVED_FROM f #1; ~; expire",
     "Added n; Added n/f; Removed n/f"},
    {"a file moved in from another folder before the listing is listed once", "mkdir o; touch o/f",
     "mkdir n; mv o/f n/f; ev . CREATE,dir n; |; ev o MOVED_FROM f #1; ev n MOVED_TO f #1",
     "Added n; Added n/f; Removed o/f"},
    {"a file moved in from outside before the listing is listed once", "",
     "mkdir n; touch n/f; ev . CREATE,dir n; |; ev n MOVED_TO f #1", "Added n; Added n/f"},
    {"a subfolder made and renamed before the listing is listed under its new name only", "",
     "mkdir n; mkdir n/new; ev . CREATE,dir n; |; ev n CREATE,dir old; "
     "ev n MOVED_FROM,dir old #1; ev n MOVED_TO,dir new #1",
     "Added n; Added n/new"},
    {"a subfolder made and removed before or after the listing is not reported", "",
     "mkdir n; ev . CREATE,dir n; |; ev n CREATE,dir s; ev n DELETE,dir s", "Added n"},
    {"a subfolder made after the listing is listed in turn", "",
     "mkdir n; ev . CREATE,dir n; |; mkdir n/s; touch n/s/f; ev n CREATE,dir s",
     "Added n; Added n/s; Added n/s/f"},
};

// "a rename inside one folder" -> "ARenameInsideOneFolder"
std::string RowName(const testing::TestParamInfo<Row>& info) {
  // Builds a CamelCase test name from the row's description. Letters and digits are kept, and any
  // other character starts a new word. For example, "a half whose pair" becomes "AHalfWhosePair".
  // gtest rejects duplicate names, so no two descriptions may reduce to the same text.
  std::string name;
  bool upper = true;
  for (const char* p = info.param.what; *p; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // Subtracting 32 turns an ASCII lowercase letter into its uppercase form. Digits and letters
      // that are already uppercase stay as they are.
      name.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// Each row becomes one test named by RowName, under the prefix Table.
INSTANTIATE_TEST_SUITE_P(Table, InotifyRules, testing::ValuesIn(kRows), RowName);

// Every short sequence of changes to the files of a new folder, cut at every point by its
// listing: the changes before the cut are what the listing sees, and the kernel reports them
// all after it, in order. Replayed onto the tree, what the watcher reports must fit the tree at
// each step (a rename may replace) and give the tree as it is.
TEST(InotifyRulesListing, EveryCutOfShortSequencesReplaysToTheTree) {
  // One step of a sequence. The change is applied to the tree and the events are queued for the
  // kernel to report.
  struct Op {
    const char* change;  // on the tree, in folder n; "" for none
    const char* events;  // what the kernel reports, on n's watch
  };
  // Names a and b; the cookie of a move is always 1.
  const std::map<std::string, Op> ops{
      {"+a", {"touch n/a", "ev n CREATE a"}},
      {"+b", {"touch n/b", "ev n CREATE b"}},
      {"-a", {"rm n/a", "ev n DELETE a"}},
      {"-b", {"rm n/b", "ev n DELETE b"}},
      {"~a", {"", "ev n MODIFY a"}},
      {"a>b", {"mv n/a n/b", "ev n MOVED_FROM a #1; ev n MOVED_TO b #1"}},
      {"b>a", {"mv n/b n/a", "ev n MOVED_FROM b #1; ev n MOVED_TO a #1"}},
      {"a>out", {"rm n/a", "ev n MOVED_FROM a #1"}},
      {"in>b", {"touch n/b", "ev n MOVED_TO b #1"}},
  };
  // Applies op to the set of names and returns false when the op cannot happen on that state. "+a"
  // fails if a exists, "-a" and "~a" fail if a is missing, and "in>b" fails if b exists. "a>b"
  // needs a and replaces b if it is there. Sequences with such a step are skipped.
  auto apply = [](std::set<std::string>& names, const std::string& op) {
    // x is the op's last character, the name it ends with. from is its first character, the name a
    // move leaves.
    const std::string x(1, op.back()), from(1, op.front());
    if (op[0] == '+') return names.insert(x).second;
    if (op[0] == '-') return names.erase(x) == 1;
    if (op[0] == '~') return names.count(x) == 1;
    // This is checked before the general move case, because "in>b" starts with 'i', which no file
    // is named.
    if (op.rfind("in>", 0) == 0) return names.insert(x).second;
    // A move out only removes its source, so "a>out" fails when a is missing.
    if (op.find(">out") != std::string::npos) return names.erase(from) == 1;
    if (names.erase(from) == 0) return false;
    names.insert(x);
    return true;
  };
  // Starts from the one empty sequence and, for lengths 0, 1 and 2, extends each sequence of that
  // length by each of the 9 ops. That gives 1 + 9 + 81 + 729 = 820 sequences.
  std::vector<std::vector<std::string>> sequences{{}};
  for (int length = 0; length < 3; ++length) {
    // Iterates over a copy, because push_back on sequences would invalidate the loop's iterators.
    const auto shorter = sequences;
    for (const auto& seq : shorter) {
      if (seq.size() != static_cast<std::size_t>(length)) continue;
      for (const auto& [name, op] : ops) {
        sequences.push_back(seq);
        sequences.back().push_back(name);
      }
    }
  }
  int tried = 0;
  // Each sequence is tried on an empty n and on one already holding a before the watch sees it.
  for (const char* start : {"", "a"}) {
    for (const auto& seq : sequences) {
      std::set<std::string> names;
      if (*start != 0) names.insert(start);
      bool possible = true;
      for (const auto& op : seq)
        possible = possible && apply(names, op);
      if (!possible) continue;
      // Every cut from 0 to size inclusive puts n's CREATE event and a read boundary before op
      // number cut. With cut == size it goes after all of them.
      for (std::size_t cut = 0; cut <= seq.size(); ++cut) {
        std::string script = "mkdir n";
        if (*start != 0) script += std::string("; touch n/") + start;
        std::string events;
        for (std::size_t i = 0; i < seq.size(); ++i) {
          const Op& op = ops.at(seq[i]);
          // Changes before this point are on disk when n is reported, so its listing sees them.
          // Every op's events are still appended after all changes, so the kernel reports them all
          // after the cut.
          if (i == cut) script += "; ev . CREATE,dir n; |";
          if (*op.change != 0) script += std::string("; ") + op.change;
          // Renumbering cookies keeps two moves in one sequence from pairing with each other. For
          // example, at i == 1, "a>b" carries "#2". The search restarts two characters on, past
          // the replaced text.
          std::string ev = op.events;  // each move a cookie of its own
          for (std::size_t at = ev.find("#1"); at != std::string::npos; at = ev.find("#1", at + 2))
            ev.replace(at, 2, "#" + std::to_string(i + 1));
          events += "; " + ev;
        }
        if (cut == seq.size()) script += "; ev . CREATE,dir n; |";
        // "~; expire" closes the last round, so a move half still waiting for its pair, as after
        // "a>out", is settled before checking.
        script += events + "; ~; expire";
        auto owned = std::make_unique<TFakeInotifyKernel>("", script);
        TFakeInotifyKernel& kernel = *owned;
        Transcript out;
        TInotifyWatcher watcher(TFakeInotifyKernel::kRoot, true, 0x17F, std::size_t{4096}, out,
                                std::move(owned));
        watcher.WatchTree();
        kernel.Replay(watcher);
        ++tried;
        // Replay onto the tree as it was (empty).
        std::set<std::string> tree;
        std::string fault;
        for (std::size_t i = 0; i < out.lines.size() && fault.empty(); ++i) {
          const std::string& line = out.lines[i];
          const std::string kind = line.substr(0, line.find(' '));
          const std::string path = line.substr(line.find(' ') + 1);
          // Each line must fit the state reached so far. An Added of a present name, a Removed or
          // Modified of an absent one, an error, or a RenamedNew not preceded by RenamedOld is
          // recorded as the fault and ends the replay.
          const bool there = tree.count(path) != 0;
          if (kind == "Added" && !there) {
            tree.insert(path);
          } else if (kind == "Removed" && there) {
            tree.erase(path);
          } else if (kind == "Modified" && there) {
          } else if (kind == "RenamedOld" && there && i + 1 < out.lines.size() &&
                     out.lines[i + 1].rfind("RenamedNew ", 0) == 0) {
            tree.erase(path);
            // 11 is the length of "RenamedNew ". The new name is inserted even if present, because
            // a rename may replace.
            tree.insert(out.lines[++i].substr(11));
          } else {
            fault = line;
          }
        }
        std::set<std::string> expected{"n"};
        for (const auto& name : names)
          expected.insert("n/" + name);
        EXPECT_TRUE(fault.empty() && tree == expected)
            << script << "\n  gives " << Joined(out.lines) << "\n  fault: " << fault;
      }
    }
  }
  // Guards against the possibility filter silently dropping most sequences.
  EXPECT_GT(tried, 500);
}

// Folders that cannot be watched are reported, one error per cause with the number of folders
// and the first one's path; the rest of the tree is watched.
TEST(InotifyRulesFailures, FoldersThatCannotBeWatchedAreOneErrorPerCause) {
  // The tree has 8 folders counting the root, which is the count the limit message reports.
  auto owned = std::make_unique<TFakeInotifyKernel>(
      "mkdir a; mkdir a/deep1; mkdir a/deep2; mkdir secret; mkdir b; mkdir c; mkdir d");
  TFakeInotifyKernel& kernel = *owned;
  kernel.FailOpen("deep1", ENAMETOOLONG);
  kernel.FailOpen("deep2", ENAMETOOLONG);
  kernel.FailOpen("secret", EACCES);
  // Four watches cover the root, a, b and c. deep1, deep2 and secret fail before needing a watch,
  // so d is left without one.
  kernel.LimitWatches(4);  // the root, a, b, c
  std::vector<std::pair<std::int32_t, std::u16string>> errors;
  // Keeps each error's code and text. It refers to errors, which is declared earlier and so
  // outlives the watcher.
  struct Errors : TInotifyWatcher::Sink {
    std::vector<std::pair<std::int32_t, std::u16string>>& out;
    explicit Errors(std::vector<std::pair<std::int32_t, std::u16string>>& o) : out(o) {}
    void Deliver(const TChangeBatch&) override {}
    void ReportError(const std::u16string& text, std::int32_t code) override {
      out.emplace_back(code, text);
    }
    bool AbortRequested() override { return false; }
  } sink{errors};
  TInotifyWatcher watcher(TFakeInotifyKernel::kRoot, true, 0x17F, std::size_t{1024}, sink,
                          std::move(owned));
  watcher.WatchTree();
  // This is asserted before building the map by code, because a duplicate code would otherwise
  // collapse into one entry.
  ASSERT_EQ(errors.size(), 3u);
  std::map<std::int32_t, std::u16string> byCode(errors.begin(), errors.end());
  // The two ENAMETOOLONG folders make one error with the count and the first path. With "and
  // others", a missing key would read as an empty string and fail the comparison.
  EXPECT_EQ(byCode[ENAMETOOLONG], u"2 folders cannot be watched (" + SystemErrorText(ENAMETOOLONG) +
                                      u"): /fake/a/deep1 and others");
  EXPECT_EQ(byCode[EACCES],
            u"1 folder cannot be read and is not watched (permission denied): /fake/secret");
  // The limit is said before watching, with the tree's count (deep1, deep2 and secret would
  // need watches too), and the scan's own failures are not said again.
  EXPECT_EQ(byCode[ENOSPC],
            u"inotify watch limit reached (fs.inotify.max_user_watches = 4); 4 folders are not "
            u"watched: the tree has 8 folders and 4 watches are left for it (the watches of other "
            u"programs are not known). To raise the limit now: sudo sysctl "
            u"fs.inotify.max_user_watches=1024; to keep it, the line "
            u"fs.inotify.max_user_watches=1024 in a file in /etc/sysctl.d/ (such as "
            u"/etc/sysctl.d/90-foldwatch.conf)");
  // The watch count is 4, and the failed folders hold none.
  EXPECT_EQ(kernel.Watches(), 4u);
}

}  // namespace
}  // namespace fw
