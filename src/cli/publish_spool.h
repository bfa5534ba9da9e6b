// The publisher's spool: every message is written here before it is handed to the network and
// stays until the broker acknowledges it, across reconnects and across runs.
//
// A folder of append-only segment files (000...1.seg, ...), each a row of records: a 4-byte
// length, a 4-byte FNV-1a checksum of the body, then the body (the topic, a NUL, the payload).
// A record torn by a crash fails its length or checksum and ends what is read of its segment.
// Acknowledged records are dropped from the front; a segment whose records are all
// acknowledged is deleted, and the file "front" says where the first unacknowledged record
// is (written now and then: after a crash a few acknowledged messages may go out again).
// The file "lock" keeps a second program off the same spool.
//
// Not thread-safe: the publisher holds its lock around every call.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

class TSpool {
 public:
  struct TRecord {
    std::string Topic;
    std::string Payload;
  };

  TSpool() = default;
  ~TSpool();
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  // Creates the folder (only its owner may enter it) when missing, takes its lock and reads
  // what an earlier run left. An error text, empty when it is open.
  std::u16string Open(const std::string& dir, std::uint64_t maxBytes);
  // Writes the record (to the system, before this returns, after those added before it). False
  // when the spool is full or the write failed (`problem` then says why; empty for a full spool).
  bool Append(std::string_view topic, std::string_view payload, std::string& problem);
  // Adds the record to those written by the next Flush (or Append), with one write for them
  // all. False when the spool is full.
  bool Add(std::string_view topic, std::string_view payload);
  // Writes the records added (to the system). False when the write failed (`problem` says
  // why): they stay added, for the next try.
  bool Flush(std::string& problem);
  // The bytes of the records added and not yet written.
  std::size_t Added() const { return added_.size(); }
  // Whether a record of this size would fit now.
  bool Fits(std::size_t topicAndPayload) const;

  // The records kept are numbered Front() .. End()-1, in the order they were appended.
  std::uint64_t Front() const { return frontId_; }
  std::uint64_t End() const { return frontId_ + refs_.size(); }
  bool Read(std::uint64_t id, TRecord& record) const;
  // Reads records id, id+1, ... (at most `max`, those of one segment, about 256 KiB) with one
  // read of the disk into `records` (cleared first); none when record `id` cannot be read.
  void ReadRun(std::uint64_t id, std::size_t max, std::vector<TRecord>& records) const;
  // The broker has the record: it is dropped once every record before it is too.
  void Ack(std::uint64_t id);
  // A descriptor of the segment being written, for fdatasync outside the caller's lock (the
  // caller closes it); -1 when none.
  int DuplicateTail() const;
  // Writes where the front is (at the end of a run).
  void Close();

 private:
  struct TSegment {
    std::uint64_t Number = 0;
    int Fd = -1;
    std::uint64_t FirstId = 0;  // the id its first record has (or would have)
    std::uint64_t Count = 0;    // records in it that are kept
    std::uint64_t Skipped = 0;  // records before those, acknowledged in an earlier run
    std::uint64_t Bytes = 0;
  };
  struct TRef {
    std::size_t SegmentNumber;
    std::uint64_t Offset;  // of the body
    std::uint32_t Length;  // of the body
    bool Acked;
  };
  void Load(std::uint64_t frontSegment, std::uint64_t frontIndex);
  void LoadSegment(TSegment& segment, std::uint64_t skip);
  bool StartSegment(std::string& problem);
  static void Encode(std::string& out, std::string_view topic, std::string_view payload);
  void DropAckedSegments();
  void WriteFront();
  const TSegment* SegmentOf(std::uint64_t number) const;
  std::string SegmentPath(std::uint64_t number) const;

  std::string dir_;
  std::uint64_t max_ = 0;
  std::uint64_t segmentMax_ = 0;
  std::uint64_t bytes_ = 0;                  // of every segment file kept
  std::string added_;                        // records added, not yet written
  std::vector<std::uint32_t> addedLengths_;  // of their bodies
  int lockFd_ = -1;
  std::deque<TSegment> segments_;  // the last one is written to
  std::deque<TRef> refs_;          // of the records Front() .. End()-1
  std::uint64_t frontId_ = 0;
  unsigned acksSinceFront_ = 0;
};

}  // namespace fw
