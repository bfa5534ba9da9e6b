// TOrderedOutput: a change source's output in the order the system reported the changes, while
// some of it is not known yet. A source reserves the place of what it will decide later (a
// move's first half waiting for its second, what a new folder's listing will find) with a
// placeholder; changes that come after it are held behind it, and go out once every
// placeholder before them is filled. What goes out is collected into batches of at most
// `capacity` bytes of system change entries and delivered to the sink when a batch is full or
// when the source flushes.
//
// It knows no system: names are relative paths in UTF-16, keys are the source's own. A change
// whose path is only known when it goes out (inside a folder that is being moved) is held by
// an id of the source's and a name; the source's resolver gives its path then, or drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watch/change_batch.h"
#include "watch/change_source.h"

namespace fw {

// A change held back behind a placeholder, or a placeholder: the place in the output of what
// is not known yet, by key. A change with id >= 0 gets its path when it goes out: `bytes` in
// the place with that id, as the source's resolver says.
struct THeldChange {
  THeldChange(std::int32_t a, bool dir, std::u16string n, std::uint8_t f = 0,
              const TChangeWho& w = {})
      : action(a), isDir(dir), name(std::move(n)), flags(f), who(w) {}
  static THeldChange Placeholder(std::uint64_t key) {
    THeldChange e(0, false, {});
    e.placeholder = true;
    e.key = key;
    return e;
  }
  static THeldChange Inside(std::int32_t action, bool isDir, int id, std::string bytes,
                            std::uint8_t flags = 0) {
    THeldChange e(action, isDir, {}, flags);
    e.id = id;
    e.bytes = std::move(bytes);
    return e;
  }

  std::int32_t action = 0;  // the system's action code (kFileAction*)
  bool isDir = false;
  std::u16string name;
  std::uint8_t flags = 0;  // TChangeFlag bits besides the kind (cfAttributes)
  TChangeWho who;          // who made it, where the source knows
  bool placeholder = false;
  std::uint64_t key = 0;
  int id = -1;
  std::string bytes;
};

class TOrderedOutput {
 public:
  // Gives the path of a change held by id (`bytes` in the place with that id) into `path`
  // (empty on the call); false drops the change (the place left the tree).
  using Resolver = std::function<bool(int id, std::string_view bytes, std::u16string& path)>;

  TOrderedOutput(TChangeSink& sink, std::size_t capacity, Resolver resolve);

  // A change in order: out at once when nothing is held, else behind what is held (or into
  // the capture while one runs).
  // `flags`: TChangeFlag bits besides the kind (cfAttributes); `who`: who made it, where known.
  void Emit(std::int32_t action, bool isDir, std::u16string_view name, std::uint8_t flags = 0,
            const TChangeWho& who = {});
  // A change whose path is resolved when it goes out; always held (or captured).
  void EmitInside(std::int32_t action, bool isDir, int id, std::string bytes,
                  std::uint8_t flags = 0);

  // Reserves the place of output not known yet. The source's own keys must stay below 2^32;
  // NewKey gives keys above that, which never meet them.
  void Hold(std::uint64_t key);
  std::uint64_t NewKey() { return next_key_++; }
  // What was decided takes its placeholder's place (nothing: the placeholder goes); what waited
  // behind it goes out, up to the next placeholder. An unknown key only lets out what waits.
  void Fill(std::uint64_t key, std::vector<THeldChange> entries);
  // True when that placeholder is all that is held, so that its changes may go out at once.
  bool OnlyPlaceholderHeld(std::uint64_t key) const;

  // While `into` is set, emitted changes are collected there instead (a new folder's listing,
  // which fills its placeholder afterwards); nullptr ends the capture.
  void Capture(std::vector<THeldChange>* into) { capture_ = into; }

  // Hands the batch to the sink, if it holds anything. Held changes stay held.
  void Flush();

 private:
  void Write(std::int32_t action, bool isDir, std::u16string_view name, std::uint8_t flags,
             const TChangeWho& who);

  TChangeSink& sink_;
  std::size_t capacity_;
  Resolver resolve_;
  TChangeBatch batch_;
  std::deque<THeldChange> held_;
  std::vector<THeldChange>* capture_ = nullptr;
  std::uint64_t next_key_ = std::uint64_t{1} << 32;
  std::u16string scratch_;
};

}  // namespace fw
