/*
 * While nothing is held, changes go straight into the batch; otherwise they queue in held_ behind
 * placeholders. Fill puts the decided entries where their placeholder stood, then writes out the
 * front of the queue up to the next placeholder, resolving id-held paths at that moment. Write
 * packs changes into batches by entry size, and Flush hands a batch to the sink.
 */
#include "watch/ordered_output.h"

#include "watch/notify_buffer.h"
#include "watch/notify_record.h"

namespace fw {

TOrderedOutput::TOrderedOutput(TChangeSink& sink, std::size_t capacity, Resolver resolve)
    : sink_(sink), capacity_(capacity), resolve_(std::move(resolve)) {}

void TOrderedOutput::Write(std::int32_t action, bool isDir, std::u16string_view name,
                           std::uint8_t flags, const TChangeWho& who) {
  TWatchAction kind = waAdded;
  // Codes outside 1..5 are dropped without a trace.
  if (!ActionOfCode(action, kind)) return;
  // A batch holds what the component's buffer would; one name larger than that still reaches
  // the owner, in a batch of its own.
  if (!batch_.Empty() && batch_.EntryBytes() + NotifyEntrySize(name.size()) > capacity_) Flush();
  // The folder or file bit comes from isDir, so `flags` only adds bits such as cfAttributes.
  batch_.Add(kind, static_cast<std::uint8_t>((isDir ? cfFolder : cfFile) | flags), name, 0, who);
}

void TOrderedOutput::Emit(std::int32_t action, bool isDir, std::u16string_view name,
                          std::uint8_t flags, const TChangeWho& who) {
  if (capture_ != nullptr) {
    capture_->emplace_back(action, isDir, std::u16string(name), flags, who);
  } else if (held_.empty()) {
    Write(action, isDir, name, flags, who);
  } else {
    held_.emplace_back(action, isDir, std::u16string(name), flags, who);
  }
}

void TOrderedOutput::EmitInside(std::int32_t action, bool isDir, int id, std::string bytes,
                                std::uint8_t flags) {
  if (capture_ != nullptr) {
    capture_->push_back(THeldChange::Inside(action, isDir, id, std::move(bytes), flags));
  } else {
    held_.push_back(THeldChange::Inside(action, isDir, id, std::move(bytes), flags));
  }
}

void TOrderedOutput::Hold(std::uint64_t key) {
  held_.push_back(THeldChange::Placeholder(key));
}

void TOrderedOutput::Fill(std::uint64_t key, std::vector<THeldChange> entries) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->placeholder && it->key == key) {
      // Entries go in where the placeholder stood; the iterator steps past each inserted one, so
      // they keep the order given.
      it = held_.erase(it);
      for (THeldChange& entry : entries) {
        it = held_.insert(it, std::move(entry));
        ++it;
      }
      break;
    }
  }
  // This runs even when the key was not found, and lets out whatever now heads the queue.
  while (!held_.empty() && !held_.front().placeholder) {
    const THeldChange& entry = held_.front();
    if (entry.id < 0) {
      Write(entry.action, entry.isDir, entry.name, entry.flags, entry.who);
    } else {
      scratch_.clear();
      // A false from the resolver drops the change, but the entry is still popped below.
      if (resolve_(entry.id, entry.bytes, scratch_)) {
        Write(entry.action, entry.isDir, scratch_, entry.flags, entry.who);
      }
    }
    held_.pop_front();
  }
}

bool TOrderedOutput::OnlyPlaceholderHeld(std::uint64_t key) const {
  return held_.size() == 1 && held_.front().placeholder && held_.front().key == key;
}

void TOrderedOutput::Flush() {
  if (batch_.Empty()) return;
  sink_.Deliver(batch_);
  batch_.Clear();
}

}  // namespace fw
