/*
 * Keeps every outgoing message in append-only segment files until it is acknowledged, and rebuilds
 * that state on the next run. Open takes the folder's lock, reads the front file, lets Load and
 * LoadSegment rebuild refs_ (one entry per kept record, indexed by id minus frontId_), and then
 * starts a fresh tail segment, so every later write goes to a segment of this run. Add and Append
 * encode records into added_, and Flush writes that buffer to the tail, rolling over to a new
 * segment once the tail would pass segmentMax_. Read and ReadRun locate bodies through refs_; Ack
 * advances frontId_ over the acknowledged prefix, deletes fully acknowledged segments and now and
 * then persists the front. Open must have succeeded before Flush or Append, which use
 * segments_.back().
 */
#include "cli/publish_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fnv.h"
#include "platform/text.h"

namespace fw {
namespace {

// Header layout: a 4-byte body length, then a 4-byte checksum of the body.
constexpr std::size_t kHeader = 8;
constexpr std::uint64_t kMaxSegment = 1ULL << 20;
constexpr std::uint64_t kReadSpan = 256ULL * 1024;  // what ReadRun reads at once, about

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01, and GetU32 reverses this.
void PutU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return v;
}

// Partial writes continue from where they stopped and EINTR is retried; a zero-byte write or any
// other error fails the whole call.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A read that reaches end of file (n == 0) fails the call; LoadSegment relies on this to stop
// after a segment's last record.
bool ReadAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::u16string ErrnoText() {
  return Utf8ToUtf16(std::strerror(errno));
}

// The number of a segment file's name ("00000000000000000042.seg"), or nothing.
bool SegmentNumber(const std::string& name, std::uint64_t& number) {
  // The name must be exactly 20 digits followed by ".seg", the form SegmentPath produces with
  // %020llu.
  if (name.size() != 24 || name.substr(20) != ".seg") return false;
  number = 0;
  for (std::size_t i = 0; i < 20; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
  }
  return true;
}

}  // namespace

// Close runs first, so buffered records are flushed and the front is written while the descriptors
// are still open.
TSpool::~TSpool() {
  Close();
  for (const TSegment& s : segments_)
    ::close(s.Fd);
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string TSpool::SegmentPath(std::uint64_t number) const {
  char name[32];
  std::snprintf(name, sizeof name, "%020llu.seg", static_cast<unsigned long long>(number));
  return dir_ + "/" + name;
}

std::u16string TSpool::Open(const std::string& dir, std::uint64_t maxBytes) {
  dir_ = dir;
  max_ = maxBytes;
  // A segment is an eighth of the spool, between 512 bytes and 1 MiB: 256 MiB gives 1 MiB, and
  // 2048 gives 256, which is raised to 512.
  segmentMax_ = std::clamp<std::uint64_t>(maxBytes / 8, 512, kMaxSegment);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return u"cannot make the spool folder " + Utf8ToUtf16(dir) + u": " + Utf8ToUtf16(ec.message());
  }
  ::chmod(dir.c_str(), 0700);
  lockFd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return u"cannot open the spool " + Utf8ToUtf16(dir) + u": " + ErrnoText();
  // LOCK_NB makes a lock held by another process fail at once instead of waiting.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    return u"the spool " + Utf8ToUtf16(dir) + u" is in use by another foldwatch-cli";
  }
  unsigned long long frontSegment = 0;
  unsigned long long frontIndex = 0;
  if (FILE* f = std::fopen((dir + "/front").c_str(), "re")) {
    // An unreadable or malformed front file resets both values to 0, so every record found on disk
    // is kept.
    if (std::fscanf(f, "%llu %llu", &frontSegment, &frontIndex) != 2) frontSegment = frontIndex = 0;
    std::fclose(f);
  }
  Load(frontSegment, frontIndex);
  std::string problem;
  // The new tail is numbered after the highest segment loaded; loaded segments stay open
  // read-only.
  if (!StartSegment(problem)) return u"cannot write to the spool: " + Utf8ToUtf16(problem);
  return {};
}

void TSpool::Load(std::uint64_t frontSegment, std::uint64_t frontIndex) {
  std::vector<std::uint64_t> numbers;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    std::uint64_t number = 0;
    if (SegmentNumber(entry.path().filename().string(), number)) numbers.push_back(number);
  }
  // Sorting by number lets ids be handed out in the order the records were appended across
  // segments.
  std::sort(numbers.begin(), numbers.end());
  for (const std::uint64_t number : numbers) {
    if (number < frontSegment) {
      ::unlink(SegmentPath(number).c_str());  // acknowledged whole in an earlier run
      continue;
    }
    TSegment segment;
    segment.Number = number;
    segment.Fd = ::open(SegmentPath(number).c_str(), O_RDONLY | O_CLOEXEC);
    if (segment.Fd < 0) continue;
    // Ids continue from the previous segment, so the ids of kept records are contiguous.
    segment.FirstId = End();
    // Only the segment named in the front file skips records; later ones keep all of theirs.
    LoadSegment(segment, number == frontSegment ? frontIndex : 0);
    bytes_ += segment.Bytes;
    segments_.push_back(segment);
  }
}

void TSpool::LoadSegment(TSegment& segment, std::uint64_t skip) {
  std::uint64_t offset = 0;
  char header[kHeader];
  std::string body;
  while (ReadAt(segment.Fd, header, kHeader, offset)) {
    const std::uint32_t length = GetU32(header);
    body.resize(length);
    // A record is accepted only if its length is within the spool size, its body can be read
    // whole, its checksum matches and it holds the NUL that ends the topic.
    if (length > max_ || !ReadAt(segment.Fd, body.data(), length, offset + kHeader) ||
        Fnv1a32(body) != GetU32(header + 4) || body.find('\0') == std::string::npos) {
      break;  // torn by a crash: the rest of this segment is not to be trusted
    }
    if (segment.Skipped < skip) {
      ++segment.Skipped;  // acknowledged in an earlier run: not kept
    } else {
      refs_.push_back({static_cast<std::size_t>(segment.Number), offset + kHeader, length, false});
      ++segment.Count;
    }
    offset += kHeader + length;
  }
  // Bytes stops at the last good record, so a torn tail is not counted in bytes_.
  segment.Bytes = offset;
}

bool TSpool::StartSegment(std::string& problem) {
  const std::uint64_t number = segments_.empty() ? 1 : segments_.back().Number + 1;
  TSegment segment;
  segment.Number = number;
  segment.FirstId = End();
  // O_TRUNC empties a leftover file of the same number; O_APPEND makes every write land at the
  // end.
  segment.Fd =
      ::open(SegmentPath(number).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (segment.Fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  segments_.push_back(segment);
  return true;
}

bool TSpool::Fits(std::size_t topicAndPayload) const {
  // The test counts the segment files still kept (acknowledged but undeleted records included),
  // the buffered records, this record's header and the topic's NUL. With max_ 1024, bytes_ 900 and
  // nothing buffered, 115 bytes of topic and payload fit exactly: 900 + 8 + 115 + 1 = 1024.
  return bytes_ + added_.size() + kHeader + topicAndPayload + 1 <= max_;
}

void TSpool::Encode(std::string& out, std::string_view topic, std::string_view payload) {
  const std::size_t start = out.size();
  const std::size_t length = topic.size() + 1 + payload.size();
  out.append(kHeader, '\0');
  out.append(topic);
  out += '\0';
  out.append(payload);
  PutU32(out.data() + start, static_cast<std::uint32_t>(length));
  // The checksum covers only the body, written just after the header that was reserved as zeros.
  PutU32(out.data() + start + 4, Fnv1a32(std::string_view(out).substr(start + kHeader)));
}

bool TSpool::Add(std::string_view topic, std::string_view payload) {
  if (!Fits(topic.size() + payload.size())) return false;
  Encode(added_, topic, payload);
  addedLengths_.push_back(static_cast<std::uint32_t>(topic.size() + 1 + payload.size()));
  return true;
}

bool TSpool::Append(std::string_view topic, std::string_view payload, std::string& problem) {
  problem.clear();
  if (!Fits(topic.size() + payload.size())) return false;
  Encode(added_, topic, payload);
  addedLengths_.push_back(static_cast<std::uint32_t>(topic.size() + 1 + payload.size()));
  if (Flush(problem)) return true;
  // Not kept: the records added before it stay for the next try.
  added_.resize(added_.size() - kHeader - addedLengths_.back());
  addedLengths_.pop_back();
  return false;
}

bool TSpool::Flush(std::string& problem) {
  problem.clear();
  if (added_.empty()) return true;
  TSegment* tail = &segments_.back();
  // An empty tail takes the batch even when the batch is larger than segmentMax_, so a large batch
  // never loops on fresh segments.
  if (tail->Bytes > 0 && tail->Bytes + added_.size() > segmentMax_) {
    ::fdatasync(tail->Fd);  // a finished segment is on the disk whole
    if (!StartSegment(problem)) return false;
    tail = &segments_.back();
  }
  if (!WriteAll(tail->Fd, added_.data(), added_.size())) {
    problem = std::strerror(errno);
    // A part written would be a torn record: cut it off again.
    if (::ftruncate(tail->Fd, static_cast<off_t>(tail->Bytes)) != 0) {
      problem += " (and the spool could not be repaired)";
    }
    return false;
  }
  for (const std::uint32_t length : addedLengths_) {
    // Each body begins kHeader bytes after the segment's current end, which then grows by header
    // plus body.
    refs_.push_back({static_cast<std::size_t>(tail->Number), tail->Bytes + kHeader, length, false});
    tail->Bytes += kHeader + length;
    ++tail->Count;
  }
  bytes_ += added_.size();
  added_.clear();
  addedLengths_.clear();
  return true;
}

const TSpool::TSegment* TSpool::SegmentOf(std::uint64_t number) const {
  for (const TSegment& s : segments_) {
    if (s.Number == number) return &s;
  }
  return nullptr;
}

bool TSpool::Read(std::uint64_t id, TRecord& record) const {
  // An id outside [Front(), End()) fails without touching the disk.
  if (id < frontId_ || id >= End()) return false;
  const TRef& ref = refs_[id - frontId_];
  const TSegment* segment = SegmentOf(ref.SegmentNumber);
  std::string body(ref.Length, '\0');
  if (segment == nullptr || !ReadAt(segment->Fd, body.data(), body.size(), ref.Offset)) {
    return false;
  }
  // Every kept body holds a NUL (LoadSegment requires it and Encode writes it), so the split
  // always finds one.
  const std::size_t nul = body.find('\0');
  record.Topic = body.substr(0, nul);
  record.Payload = body.substr(nul + 1);
  return true;
}

void TSpool::ReadRun(std::uint64_t id, std::size_t max, std::vector<TRecord>& records) const {
  records.clear();
  if (id < frontId_ || id >= End() || max == 0) return;
  const std::size_t first = id - frontId_;
  const TRef& start = refs_[first];
  const TSegment* segment = SegmentOf(start.SegmentNumber);
  if (segment == nullptr) return;
  // The records of one segment lie one after the other: their bodies are read as one span.
  std::size_t count = 1;
  while (count < max && first + count < refs_.size()) {
    const TRef& next = refs_[first + count];
    // Records join the run while they are in the start record's segment and their bodies begin at
    // most kReadSpan past its start.
    if (next.SegmentNumber != start.SegmentNumber || next.Offset - start.Offset > kReadSpan) break;
    ++count;
  }
  const TRef& last = refs_[first + count - 1];
  // The span runs from the first body to the end of the last, so the headers between them are read
  // too and skipped by their offsets.
  std::string span(last.Offset + last.Length - start.Offset, '\0');
  // On a failed read, `records` stays empty.
  if (!ReadAt(segment->Fd, span.data(), span.size(), start.Offset)) return;
  records.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TRef& ref = refs_[first + i];
    const std::string_view body =
        std::string_view(span).substr(ref.Offset - start.Offset, ref.Length);
    const std::size_t nul = body.find('\0');
    records[i].Topic = body.substr(0, nul);
    records[i].Payload = body.substr(nul + 1);
  }
}

void TSpool::Ack(std::uint64_t id) {
  if (id < frontId_ || id >= End()) return;
  refs_[id - frontId_].Acked = true;
  bool moved = false;
  // The front moves only across a contiguous acknowledged prefix. With the front at 3, acking 5
  // only marks it; acking 3 moves the front to 4; acking 4 then pops 4 and 5, leaving the front at
  // 6.
  while (!refs_.empty() && refs_.front().Acked) {
    refs_.pop_front();
    ++frontId_;
    moved = true;
  }
  if (!moved) return;
  const std::size_t before = segments_.size();
  DropAckedSegments();
  // The front file is rewritten whenever a segment was deleted, and otherwise after every 256 acks
  // that moved the front.
  if (segments_.size() != before || ++acksSinceFront_ >= 256) WriteFront();
}

void TSpool::DropAckedSegments() {
  // The segment being written stays until a new one starts; when everything is acknowledged
  // and it is large, a new one starts now so that it can go.
  if (refs_.empty() && segments_.size() == 1 && segments_.back().Bytes >= segmentMax_) {
    std::string problem;
    StartSegment(problem);
  }
  // At least one segment, the tail, is always kept; any earlier segment goes once all of its kept
  // ids lie below frontId_.
  while (segments_.size() > 1 && segments_.front().FirstId + segments_.front().Count <= frontId_) {
    ::close(segments_.front().Fd);
    ::unlink(SegmentPath(segments_.front().Number).c_str());
    bytes_ -= segments_.front().Bytes;
    segments_.pop_front();
  }
}

void TSpool::WriteFront() {
  acksSinceFront_ = 0;
  if (segments_.empty() || dir_.empty()) return;
  const TSegment* at = &segments_.front();
  for (const TSegment& s : segments_) {
    if (frontId_ >= s.FirstId && frontId_ < s.FirstId + s.Count) at = &s;
  }
  // When frontId_ lies in no segment's kept ids (everything acknowledged), the first segment is
  // used and the index may equal or exceed its Count, so a later load skips all of it.
  const std::uint64_t index = frontId_ >= at->FirstId ? frontId_ - at->FirstId : 0;
  // Counted from the segment's first record on disk.
  const std::uint64_t skipped = index + at->Skipped;
  const std::string path = dir_ + "/front";
  const std::string temporary = path + ".new";
  // The new contents go to a temporary file that is renamed over "front", so a reader finds either
  // the old file or the new one, whole.
  if (FILE* f = std::fopen(temporary.c_str(), "we")) {
    std::fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(at->Number),
                 static_cast<unsigned long long>(skipped));
    if (std::fclose(f) == 0) std::rename(temporary.c_str(), path.c_str());
  }
}

int TSpool::DuplicateTail() const {
  return segments_.empty() ? -1 : ::fcntl(segments_.back().Fd, F_DUPFD_CLOEXEC, 0);
}

void TSpool::Close() {
  // Nothing is done when the lock was never taken or no segment exists, as after a failed Open.
  if (lockFd_ < 0 || segments_.empty()) return;
  std::string problem;
  Flush(problem);
  ::fdatasync(segments_.back().Fd);
  WriteFront();
}

}  // namespace fw
