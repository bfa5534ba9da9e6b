// Publishing through libmosquitto, on a thread of the publisher's own: the watch's thread only
// writes each change to the spool and wakes that thread, which connects, hands the spooled
// messages to the library in order and drops each from the spool when the broker acknowledges
// it (PUBACK). After a lost connection it connects again after a back-off and sends again
// everything not acknowledged, oldest first.
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/cli_output.h"
#include "cli/publish_recovery.h"
#include "cli/publish_spool.h"
#include "cli/publisher.h"
#include "platform/text.h"

namespace fw {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr std::size_t kWindow = 1000;  // messages handed to the library and not yet acknowledged
constexpr milliseconds kFirstDelay{1000};
constexpr milliseconds kLastDelay{60000};
constexpr milliseconds kGoodbyeWait{3000};  // at the end, for what is on its way
constexpr int kRecoveryBatch = 256;         // recovered rows written at a time, the lock held
constexpr std::size_t kBatchBytes = 64ULL * 1024;  // of changes, written to the spool at once
constexpr off_t kMaxPasswordFile = 4096;

std::u16string U16(std::string_view bytes) {
  return Utf8ToUtf16(bytes);
}

std::string Json(std::u16string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// This machine's name as one topic level: no "/", "+", "#" or control characters.
std::string HostLevel() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string host = name;
  for (char& c : host) {
    if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return host;
}

// An id of this run: 128 random bits in hex.
std::string RunId() {
  unsigned char bytes[16] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& b : bytes)
      b = static_cast<unsigned char>(device());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::string DefaultSpoolDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.local/state";
  }
  return base + "/HALVERN/Foldwatch/spool";
}

// The password of --publish-password-file: a regular file of a sensible size that only its
// owner can read; its first line. An error text, empty when read.
std::u16string ReadPasswordFile(const std::u16string& path, std::string& password) {
  const std::string bytes = Utf16ToUtf8(path);
  const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return u"the password file cannot be opened: " + path + u": " + U16(std::strerror(errno));
  }
  struct stat st {};
  std::u16string error;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = u"the password file is not a regular file: " + path;
  } else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    error = u"the password file can be read by others than its owner: " + path + u" (chmod 600 it)";
  } else if (st.st_size > kMaxPasswordFile) {
    error = u"the password file is larger than 4 KiB: " + path;
  } else {
    password.resize(static_cast<std::size_t>(st.st_size));
    if (::read(fd, password.data(), password.size()) != static_cast<ssize_t>(password.size())) {
      error = u"the password file cannot be read: " + path;
    }
    password = password.substr(0, password.find_first_of("\r\n"));
    if (error.empty() && (password.empty() || password.find('\0') != std::string::npos)) {
      error = u"the password file holds no password on its first line: " + path;
    }
  }
  ::close(fd);
  return error;
}

// The checks of what the settings name; an error text, empty when good.
std::u16string CheckSettings(const TPublishSettings& s, std::string& password) {
  if (!s.Cafile.empty()) {
    if (!s.Target.Tls) return u"--publish-cafile is for an mqtts:// URL";
    struct stat st {};
    const std::string file = Utf16ToUtf8(s.Cafile);
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK)) {
      return u"the CA file is not a readable regular file: " + s.Cafile;
    }
  }
  if (!s.PasswordFile.empty()) {
    if (s.Target.User.empty()) {
      return u"--publish-password-file needs a user name in the URL (mqtt://USER@HOST/PREFIX)";
    }
    return ReadPasswordFile(s.PasswordFile, password);
  }
  const char* fromEnvironment = std::getenv("FOLDWATCH_PUBLISH_PASSWORD");
  if (fromEnvironment != nullptr && !s.Target.User.empty()) password = fromEnvironment;
  return {};
}

class TMqttPublisher final : public TPublisher {
 public:
  TMqttPublisher(TPublishSettings settings, TPublishSay say, std::string password)
      : s_(std::move(settings)),
        say_(std::move(say)),
        password_(std::move(password)),
        host_(HostLevel()),
        run_(RunId()),
        topic_(s_.Target.Prefix + "/" + host_ + "/"),
        recovery_(s_.Subdirectories, s_.MaxTouchedPaths) {
    where_ = U16(std::string(s_.Target.Tls ? "mqtts://" : "mqtt://") + s_.Target.Host + ":" +
                 std::to_string(s_.Target.Port));
    mosquitto_lib_init();
  }
  ~TMqttPublisher() override {
    Stop();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
    mosquitto_lib_cleanup();
  }
  TMqttPublisher(const TMqttPublisher&) = delete;
  TMqttPublisher& operator=(const TMqttPublisher&) = delete;

  std::u16string Start() {
    const std::string dir = s_.SpoolDir.empty() ? DefaultSpoolDir() : Utf16ToUtf8(s_.SpoolDir);
    if (std::u16string error = spool_.Open(dir, s_.SpoolMax); !error.empty()) return error;
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      return u"cannot start publishing: " + U16(std::strerror(errno));
    }
    thread_ = std::thread([this] { Run(); });
    return {};
  }

  void Publish(const TPublishedChange& change) override {
    std::string payload(change.Json.substr(0, change.Json.rfind('}')));
    // The line holds "folder", the watched root the change belongs to.
    payload += ",\"host\":" + Json(U16(host_)) + R"(,"run":")" + run_ + R"(","seq":)";
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::string seq = std::to_string(seq_ + 1);
      const bool fits = spool_.Fits(topic_.size() + 7 + payload.size() + seq.size() + 1);
      // While the rows a gap missed are still being recovered, a change joins them: its path is
      // looked at with theirs, in the next gap.
      if (gap_.Count > 0 || recovery_.Pending() || !fits) {
        CountLost(change, fits ? std::string() : kFull);
        return;
      }
      if (!spool_.Add(topic_ + "changes", payload + seq + "}")) {
        CountLost(change, kFull);
        return;
      }
      ++seq_;
      if (spool_.Added() < kBatchBytes) return;
    }
    Flush();
  }

  void Flush() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (spool_.Added() == 0) return;
      std::string problem;
      const bool written = spool_.Flush(problem);
      // Said once until the spool can be written again; what was not written is tried again.
      if (!written && !writeFailing_) {
        say_(u"foldwatch-cli: publish: cannot write to the spool: " + U16(problem) +
                 u" (trying again)",
             true);
      }
      writeFailing_ = !written;
    }
    Wake();
  }

  void Stop() override {
    Flush();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_all();
    Wake();
    if (thread_.joinable()) thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (gap_.Count > 0) {
      say_(u"foldwatch-cli: publish: " + CountText(gap_.Count) +
               u" not published: the spool was full from " + U16(gap_.From) + u" to " +
               U16(gap_.To) + u"; a subscriber must rescan the watched folders",
           true);
      gap_ = {};
    } else if (recovery_.Pending()) {
      say_(
          u"foldwatch-cli: publish: the changes missed while the spool was full were not all "
          u"recovered before the end; a subscriber must rescan the watched folders",
          true);
    }
    spool_.Close();
  }

 private:
  enum class TEnd { WasUp, Failed, FallBack, Stopped };
  struct TGap {
    std::uint64_t Count = 0;
    std::string From, To;
    bool Recovered = true;  // every path it touched is remembered for the recovery
  };
  // Why a change was not published: the spool is full.
  static constexpr const char* kFull = "full";

  static std::u16string CountText(std::uint64_t n) {
    return U16(std::to_string(n)) + (n == 1 ? u" change was" : u" changes were");
  }

  // With the lock held: a change not published, for want of room (`problem` "full"), for a
  // write that failed (`problem` says why), or (`problem` empty) as the rows of a gap are still
  // being recovered. Counted, and its path remembered for the recovery.
  void CountLost(const TPublishedChange& change, const std::string& problem) {
    if (gap_.Count == 0) {
      gap_.From = change.TimeIso;
      if (!problem.empty()) {
        say_(u"foldwatch-cli: publish: " +
                 (problem == kFull
                      ? u"the spool is full (" + U16(std::to_string(s_.SpoolMax)) + u" bytes)"
                      : u"cannot write to the spool: " + U16(problem)) +
                 u"; changes are counted, not published, until the broker has taken what it "
                 u"holds",
             true);
      }
    }
    ++gap_.Count;
    gap_.To = change.TimeIso;
    Remember(change);
  }

  // With the lock held: the path of a change not published, for the recovery. Where it cannot
  // be remembered, its root is said once to need a rescan.
  void Remember(const TPublishedChange& change) {
    if (!s_.RecoveredJson || change.FullPath.empty()) {
      gap_.Recovered = false;
      return;
    }
    const std::size_t known = recovery_.RescanRoots().size();
    if (recovery_.Touch(change.Action, change.FullPath, change.Root, change.Kind)) return;
    gap_.Recovered = false;
    if (recovery_.RescanRoots().size() == known) return;
    say_(u"foldwatch-cli: publish: more than " + U16(std::to_string(s_.MaxTouchedPaths)) +
             u" paths changed while changes could not be published; not every change in " +
             recovery_.RescanRoots().back() +
             u" can be recovered: a subscriber must rescan that folder",
         true);
  }

  bool Stopping() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  void Wake() {
    if (wakePending_.exchange(true)) return;
    const char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }

  // Said once per change of state: a new problem, or the way back from one.
  void Problem(const std::u16string& text) {
    if (text == lastProblem_) return;
    if (text.empty()) {
      say_(u"foldwatch-cli: publish: connected to " + where_ + u" again", false);
    } else {
      say_(u"foldwatch-cli: publish: " + text + u" (trying again)", true);
    }
    lastProblem_ = text;
  }

  void Run() {
    milliseconds delay = kFirstDelay;
    std::mt19937 random(std::random_device{}());
    for (;;) {
      const TEnd end = Session();
      if (end == TEnd::Stopped) return;
      if (end == TEnd::FallBack) continue;
      if (end == TEnd::WasUp) delay = kFirstDelay;
      // 75% to 125% of the delay, so that many watchers do not come back all at once.
      const auto jittered = milliseconds(
          static_cast<long long>(static_cast<double>(delay.count()) *
                                 std::uniform_real_distribution<double>(0.75, 1.25)(random)));
      std::unique_lock<std::mutex> lock(mutex_);
      if (woken_.wait_for(lock, jittered, [this] { return stopping_; })) return;
      delay = std::min(delay * 2, kLastDelay);
    }
  }

  mosquitto* MakeClient() {
    mosquitto* m = mosquitto_new(("foldwatch-" + run_.substr(0, 12)).c_str(), true, this);
    if (m == nullptr) return nullptr;
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    const std::string offline = StatusPayload(false);
    mosquitto_will_set_v5(m, (topic_ + "status").c_str(), static_cast<int>(offline.size()),
                          offline.data(), 1, true, nullptr);
    if (!s_.Target.User.empty()) {
      mosquitto_username_pw_set(m, s_.Target.User.c_str(),
                                password_.empty() ? nullptr : password_.c_str());
    }
    if (s_.Target.Tls) {
      const std::string cafile = Utf16ToUtf8(s_.Cafile);
      if (cafile.empty()) mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      mosquitto_tls_set(m, cafile.empty() ? nullptr : cafile.c_str(),
                        cafile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
      mosquitto_tls_opts_set(m, 1, nullptr, nullptr);  // the broker's certificate is verified
    }
    mosquitto_connect_v5_callback_set(m, [](mosquitto*, void* self, int rc, int, const auto*) {
      static_cast<TMqttPublisher*>(self)->connack_ = rc;
    });
    mosquitto_disconnect_v5_callback_set(m, [](mosquitto*, void* self, int rc, const auto*) {
      static_cast<TMqttPublisher*>(self)->Lost(rc);
    });
    mosquitto_publish_v5_callback_set(m, [](mosquitto*, void* self, int mid, int rc, const auto*) {
      static_cast<TMqttPublisher*>(self)->Acknowledged(mid, rc);
    });
    return m;
  }

  void Lost(int rc) {
    lost_ = true;
    if (lostRc_ == 0) lostRc_ = rc;
  }

  std::string StatusPayload(bool online) const {
    std::string p = std::string(R"({"status":")") + (online ? "online" : "offline") +
                    R"(","host":)" + Json(U16(host_)) + R"(,"run":")" + run_ + "\"";
    if (!online) return p + "}";
    p += ",\"version\":" + Json(s_.Version) + ",\"folders\":[";
    for (std::size_t i = 0; i < s_.Folders.size(); ++i)
      p += (i == 0 ? "" : ",") + Json(s_.Folders[i]);
    return p + "]}";
  }

  static std::u16string RefusalText(int rc, int protocol) {
    if (rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
        rc == CONNACK_REFUSED_NOT_AUTHORIZED || rc == MQTT_RC_NOT_AUTHORIZED) {
      return u"the broker refused the user name or password";
    }
    return u"the broker refused the connection: " + U16(protocol == MQTT_PROTOCOL_V5
                                                            ? mosquitto_reason_string(rc)
                                                            : mosquitto_connack_string(rc));
  }

  // What a TLS connection needs of the broker's certificate, where that may be what failed.
  std::u16string TlsHint(bool tls) const {
    if (!tls) return {};
    return u" (the broker's certificate must be signed by a CA of " +
           (s_.Cafile.empty() ? std::u16string(u"the system") : s_.Cafile) + u" and name " +
           U16(s_.Target.Host) + u")";
  }

  static bool RefusesVersion5(int rc) {
    return rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION;
  }

  // One connection, from its start to its end.
  TEnd Session() {
    mosq_ = MakeClient();
    if (mosq_ == nullptr) return TEnd::Failed;
    const TEnd end = Connected();
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    return end;
  }

  TEnd Connected() {
    connack_.reset();
    lost_ = false;
    lostRc_ = 0;
    lostErrno_ = 0;
    // Without waiting for the network here: a stop is never held up by a broker that does not
    // answer.
    const int rc =
        mosquitto_connect_async(mosq_, s_.Target.Host.c_str(), s_.Target.Port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      lostErrno_ = errno;
      Problem(u"cannot connect to " + where_ + u": " + ErrorText(rc));
      return TEnd::Failed;
    }
    if (const std::optional<TEnd> end = AwaitConnack()) return *end;
    if (*connack_ != 0) {
      if (protocol_ == MQTT_PROTOCOL_V5 && RefusesVersion5(*connack_)) {
        protocol_ = MQTT_PROTOCOL_V311;  // an older broker: its version from now on
        return TEnd::FallBack;
      }
      Problem(RefusalText(*connack_, protocol_) + u" (" + where_ + u")");
      return TEnd::Failed;
    }
    Problem({});
    Up();
    if (!lost_ || Stopping()) return TEnd::Stopped;
    Problem(u"the connection to " + where_ + u" was lost" +
            (lostRc_ == MOSQ_ERR_CONN_LOST || lostRc_ == MOSQ_ERR_SUCCESS
                 ? u""
                 : u": " + ErrorText(lostRc_)));
    return TEnd::WasUp;
  }

  // Until the broker answers: nothing when it did, else how the attempt ended.
  std::optional<TEnd> AwaitConnack() {
    const auto giveUp = TClock::now() + std::chrono::seconds(kKeepAliveSeconds);
    while (!connack_ && !lost_ && !Stopping() && TClock::now() < giveUp)
      PumpOnce();
    if (connack_) return std::nullopt;
    if (Stopping()) return TEnd::Stopped;
    Problem(u"cannot connect to " + where_ + u": " +
            (lost_ ? ErrorText(lostRc_)
                   : u"no answer within " + U16(std::to_string(kKeepAliveSeconds)) + u" seconds"));
    return TEnd::Failed;
  }

  // The library's error as a text, with what TLS needs where TLS failed.
  std::u16string ErrorText(int rc) const {
    if (rc == MOSQ_ERR_ERRNO) return U16(std::strerror(lostErrno_));
    if (rc == MOSQ_ERR_CONN_LOST) return u"the connection was closed";
    return U16(mosquitto_strerror(rc)) + TlsHint(rc == MOSQ_ERR_TLS);
  }

  // Connected: sends what the spool holds, oldest first, until the connection ends or a stop.
  void Up() {
    const std::string online = StatusPayload(true);
    mosquitto_publish_v5(mosq_, nullptr, (topic_ + "status").c_str(),
                         static_cast<int>(online.size()), online.data(), 1, true, nullptr);
    inflight_.clear();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      nextHand_ = spool_.Front();
    }
    while (!lost_ && !Stopping()) {
      HandRecords();
      PumpOnce();
      CloseGap();
    }
    if (!lost_) Goodbye();
  }

  // The normal end: what was listed goes out, then the status says "offline", and the
  // connection ends cleanly (so the broker does not send the last will).
  void Goodbye() {
    const auto deadline = TClock::now() + kGoodbyeWait;
    HandRecords();
    const std::string offline = StatusPayload(false);
    int mid = 0;
    mosquitto_publish_v5(mosq_, &mid, (topic_ + "status").c_str(), static_cast<int>(offline.size()),
                         offline.data(), 1, true, nullptr);
    goodbyeMid_ = mid;
    goodbyeAcked_ = false;
    while (!lost_ && (!goodbyeAcked_ || !inflight_.empty()) && TClock::now() < deadline) {
      HandRecords();
      PumpOnce(100);
    }
    mosquitto_disconnect_v5(mosq_, 0, nullptr);
    mosquitto_loop_write(mosq_, 1);
  }

  void Acknowledged(int mid, int reason) {
    if (mid == goodbyeMid_) goodbyeAcked_ = true;
    const auto it = inflight_.find(mid);
    if (it == inflight_.end()) return;
    if (reason >= 0x80 && !refusalSaid_) {
      refusalSaid_ = true;
      say_(u"foldwatch-cli: publish: the broker refused a message: " +
               U16(mosquitto_reason_string(reason)) + u" (such messages are dropped)",
           true);
    }
    acked_.push_back(it->second);  // dropped from the spool after this read, all at once
    inflight_.erase(it);
  }

  // The records acknowledged since the last time, dropped from the spool with the lock taken
  // once.
  void DropAcked() {
    if (acked_.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const std::uint64_t id : acked_)
      spool_.Ack(id);
    acked_.clear();
  }

  // Hands the library the next spooled messages, after the system has them on disk.
  void HandRecords() {
    std::uint64_t end = 0;
    int tail = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      nextHand_ = std::max(nextHand_, spool_.Front());
      end = spool_.End();
      if (end > synced_) tail = spool_.DuplicateTail();
    }
    if (tail >= 0) {
      ::fdatasync(tail);
      ::close(tail);
      synced_ = end;
    }
    // A run of records at a time: one read of the disk, the lock taken once.
    while (inflight_.size() < kWindow && nextHand_ < end) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        spool_.ReadRun(nextHand_,
                       std::min<std::uint64_t>(kWindow - inflight_.size(), end - nextHand_),
                       runRecords_);
      }
      if (runRecords_.empty()) {
        ++nextHand_;  // unreadable: skipped
        continue;
      }
      for (const TSpool::TRecord& record : runRecords_) {
        int mid = 0;
        if (mosquitto_publish_v5(mosq_, &mid, record.Topic.c_str(),
                                 static_cast<int>(record.Payload.size()), record.Payload.data(), 1,
                                 false, nullptr) != MOSQ_ERR_SUCCESS) {
          return;  // the connection is going: everything not acknowledged goes again
        }
        inflight_[mid] = nextHand_++;
      }
    }
  }

  // When changes were not published and the spool has room again: a gap message says how many
  // and when, so that the consumer knows what it missed, and the recovered rows follow it.
  void CloseGap() {
    bool wrote = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (gap_.Count > 0) {
        if (!WriteGap()) return;
        wrote = true;
      }
      wrote = Recover() || wrote;
    }
    if (wrote) Wake();
  }

  // With the lock held: the gap message; false when it found no room.
  bool WriteGap() {
    std::string payload = "{\"count\":" + std::to_string(gap_.Count) +
                          ",\"from\":" + Json(U16(gap_.From)) + ",\"to\":" + Json(U16(gap_.To)) +
                          ",\"recovered\":" + (gap_.Recovered ? "true" : "false");
    if (!recovery_.RescanRoots().empty()) {
      payload += ",\"rescan\":[";
      for (const std::u16string& root : recovery_.RescanRoots())
        payload += (payload.back() == '[' ? "" : ",") + Json(root);
      payload += "]";
    }
    payload += ",\"host\":" + Json(U16(host_)) + R"(,"run":")" + run_ + R"(","seq":)" +
               std::to_string(seq_ + 1) + "}";
    std::string problem;
    if (!spool_.Append(topic_ + "gap", payload, problem)) return false;
    ++seq_;
    say_(u"foldwatch-cli: publish: " + CountText(gap_.Count) + u" not published from " +
             U16(gap_.From) + u" to " + U16(gap_.To) + u"; a gap message says so" +
             (gap_.Recovered ? u", and the rows of what they changed follow it" : u""),
         true);
    gap_ = {};
    recovery_.ClearRescan();
    return true;
  }

  // With the lock held: the next rows the recovery finds, as change messages, while the spool
  // has room for them (what is left waits for room); true when one was written.
  bool Recover() {
    int written = 0;
    while (written < kRecoveryBatch) {
      const TRecoveredRow* row = recovery_.Peek();
      if (row == nullptr) break;
      if (recoveredPayload_.empty()) {
        const std::optional<std::string> json =
            s_.RecoveredJson(row->Action, row->FullPath, row->Root, row->Kind);
        if (!json) {
          recovery_.Pop();  // left out by the patterns or --event
          continue;
        }
        recoveredPayload_ = json->substr(0, json->rfind('}')) + ",\"host\":" + Json(U16(host_)) +
                            R"(,"run":")" + run_ + R"(","seq":)";
      }
      std::string problem;
      if (!spool_.Append(topic_ + "changes", recoveredPayload_ + std::to_string(seq_ + 1) + "}",
                         problem)) {
        break;  // the gap stays open: the rest is recovered once there is room
      }
      ++seq_;
      ++written;
      recoveredPayload_.clear();
      recovery_.Pop();
    }
    return written > 0;
  }

  // Waits for the connection or a wake-up, then lets the library read and write.
  void PumpOnce(int timeoutMs = 1000) {
    pollfd fds[2] = {{mosquitto_socket(mosq_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (mosquitto_want_write(mosq_)) fds[0].events |= POLLOUT;
    if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) {
      wakePending_ = false;
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    int rc = MOSQ_ERR_SUCCESS;
    // TLS may hold what was read already, which poll cannot see.
    if (s_.Target.Tls || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      rc = mosquitto_loop_read(mosq_, 1);
      DropAcked();
    }
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) rc = mosquitto_loop_write(mosq_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) {
      if (lostErrno_ == 0) lostErrno_ = errno;
      Lost(rc);
    }
  }

  const TPublishSettings s_;
  const TPublishSay say_;
  const std::string password_;
  const std::string host_;
  const std::string run_;
  const std::string topic_;  // PREFIX/HOST/
  std::u16string where_;

  // Shared between the watch's thread and the publisher's.
  std::mutex mutex_;
  std::condition_variable woken_;
  TSpool spool_;
  std::uint64_t seq_ = 0;
  TGap gap_;
  TGapRecovery recovery_;
  std::string recoveredPayload_;  // of the row recovery_ holds, without its seq; empty: not formed
  bool stopping_ = false;
  bool writeFailing_ = false;  // the last write to the spool failed (said)
  int wake_[2] = {-1, -1};
  std::atomic<bool> wakePending_{false};

  // The publisher's thread only.
  mosquitto* mosq_ = nullptr;
  int protocol_ = MQTT_PROTOCOL_V5;
  std::optional<int> connack_;
  bool lost_ = false;
  int lostRc_ = 0;
  int lostErrno_ = 0;  // errno where the library's error was MOSQ_ERR_ERRNO
  std::unordered_map<int, std::uint64_t> inflight_;  // message id -> spool record
  std::vector<std::uint64_t> acked_;                 // records acknowledged, still in the spool
  std::vector<TSpool::TRecord> runRecords_;          // read from the spool, to hand on
  std::uint64_t nextHand_ = 0;
  std::uint64_t synced_ = 0;
  int goodbyeMid_ = -1;
  bool goodbyeAcked_ = false;
  bool refusalSaid_ = false;
  std::u16string lastProblem_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TPublisher> StartPublisher(const TPublishSettings& settings, const TPublishSay& say,
                                           std::u16string& error) {
  std::string password;
  error = CheckSettings(settings, password);
  if (!error.empty()) return nullptr;
  auto publisher = std::make_unique<TMqttPublisher>(settings, say, std::move(password));
  error = publisher->Start();
  if (!error.empty()) return nullptr;
  return publisher;
}

}  // namespace fw
