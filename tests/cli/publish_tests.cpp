// foldwatch-cli --publish against a real broker (mosquitto) on the loopback interface, started by
// each test with a configuration of its own on a free port, and a subscriber of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/publish_recovery.h"
#include "cli/publish_spool.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/temp_tree.h"

namespace fw {
namespace {

using test::ChildProcess;
using test::TempTree;

const char kUser[] = "fleet";
const char kPassword[] = "s3cret";

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), size);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(s);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Polls `done` until it holds or a minute passes.
bool Eventually(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::u16string U16(const std::string& s) {
  return {s.begin(), s.end()};
}

// How often `what` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
    ++n;
  return n;
}

struct Message {
  std::string Topic, Payload;
};

// A mosquitto of the test's own: password authentication, messages kept across its restarts.
class Broker {
 public:
  // With `tls`, a second listener on TlsPort() with a certificate signed by the CA of
  // tls/ca.pem (made by MakeCertificates).
  // With `logConnections`, its log (Log) has a line for each connection made to it.
  explicit Broker(const TempTree* tls = nullptr, bool logConnections = false)
      : port_(FreePort()), tlsPort_(FreePort()) {
    ChildProcess passwd;
    const std::string file = dir_.Path("passwd").string();
    EXPECT_TRUE(passwd.Start(u"/usr/bin/mosquitto_passwd",
                             {u"-b", u"-c", U16(file), U16(kUser), U16(kPassword)}));
    EXPECT_EQ(passwd.Wait(), 0) << passwd.Stderr();
    std::string conf = "allow_anonymous false\npassword_file " + file +
                       "\npersistence true\npersistence_location " + dir_.Root().string() +
                       "/\nmax_queued_messages 1000000\nlog_dest stderr\nlog_type error\n";
    if (logConnections) conf += "log_type notice\n";
    if (::geteuid() == 0) conf += "user root\n";
    conf += "listener " + std::to_string(port_) + " 127.0.0.1\n";
    if (tls != nullptr) {
      conf += "listener " + std::to_string(tlsPort_) + " 127.0.0.1\ncertfile " +
              tls->Path("server.pem").string() + "\nkeyfile " + tls->Path("server.key").string() +
              "\n";
    }
    dir_.Write("broker.conf", conf);
  }
  ~Broker() { Stop(); }

  void Start() {
    process_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(process_->Start(u"/usr/sbin/mosquitto", {u"-c", U16(Conf())}));
    ASSERT_TRUE(Eventually([&] { return Accepts(port_); })) << process_->Stderr();
  }
  void Stop() {
    if (!process_) return;
    process_->Interrupt(true);
    EXPECT_EQ(process_->Wait(30000), 0) << process_->Stderr();
    process_.reset();
  }
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  // Until its log holds what `done` looks for.
  bool WaitForLog(const std::function<bool(const std::string&)>& done) {
    return process_ && process_->WaitForStderr(done, 60000);
  }
  std::u16string Url() const {
    return U16("mqtt://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(port_) + "/fw");
  }

 private:
  std::string Conf() const { return dir_.Path("broker.conf").string(); }
  TempTree dir_;
  int port_;
  int tlsPort_;
  std::unique_ptr<ChildProcess> process_;
};

// A broker that speaks MQTT 3.1.1 only, as older ones do (mosquitto speaks v5 and cannot be
// made to refuse it): it answers a v5 CONNECT with `refusal` (a CONNACK that says "unacceptable
// protocol version") and closes, accepts a 3.1.1 CONNECT, and acknowledges each QoS 1 PUBLISH.
class OldBroker {
 public:
  explicit OldBroker(std::string refusal) : refusal_(std::move(refusal)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), size), 0);
    EXPECT_EQ(::listen(listen_, 4), 0);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OldBroker() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  OldBroker(const OldBroker&) = delete;
  OldBroker& operator=(const OldBroker&) = delete;

  int Port() const { return port_; }
  // The protocol level of each CONNECT (5 for v5, 4 for 3.1.1), and what was published.
  std::vector<int> Levels() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return levels_;
  }
  std::vector<Message> Published() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return published_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      Talk(c);
      ::close(c);
    }
  }
  bool ReadAll(int c, char* data, std::size_t n) {
    while (n > 0 && !stop_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t got = ::recv(c, data, n, 0);
      if (got <= 0) return false;
      data += got;
      n -= static_cast<std::size_t>(got);
    }
    return n == 0;
  }
  // One packet: its first byte and what follows its length.
  bool ReadPacket(int c, unsigned char& type, std::string& body) {
    char b = 0;
    if (!ReadAll(c, &b, 1)) return false;
    type = static_cast<unsigned char>(b);
    std::size_t length = 0;
    for (int shift = 0; shift < 28; shift += 7) {
      if (!ReadAll(c, &b, 1)) return false;
      length |= static_cast<std::size_t>(b & 127) << shift;
      if ((b & 128) == 0) break;
    }
    body.assign(length, '\0');
    return ReadAll(c, body.data(), length);
  }
  static void Send(int c, const std::string& bytes) {
    EXPECT_EQ(::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Talk(int c) {
    unsigned char type = 0;
    std::string body;
    while (ReadPacket(c, type, body)) {
      const int kind = type >> 4;
      if (kind == 1) {  // CONNECT: the protocol's name ("MQTT"), then its level
        const int level = body.size() > 6 ? static_cast<unsigned char>(body[6]) : 0;
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          levels_.push_back(level);
        }
        if (level != 4) {
          Send(c, refusal_);
          return;
        }
        Send(c, std::string("\x20\x02\x00\x00", 4));
      } else if (kind == 3 && body.size() >= 2) {  // PUBLISH: the topic, an id at QoS 1 or 2
        const std::size_t topicSize = static_cast<std::size_t>(
            (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]));
        std::size_t at = 2 + topicSize;
        if (((type >> 1) & 3) != 0) {
          Send(c, std::string("\x40\x02", 2) + body.substr(at, 2));
          at += 2;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        published_.push_back({body.substr(2, topicSize), body.substr(std::min(at, body.size()))});
      } else if (kind == 12) {  // PINGREQ
        Send(c, std::string("\xD0\x00", 2));
      } else if (kind == 14) {  // DISCONNECT
        return;
      }
    }
  }

  const std::string refusal_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> levels_;
  std::vector<Message> published_;
  std::thread thread_;
};

// The text of a JSON field whose value is a number or a string without escapes.
std::string Field(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return {};
  std::size_t start = at + name.size() + 3;
  const bool quoted = json[start] == '"';
  start += quoted ? 1 : 0;
  const std::size_t end = json.find_first_of(quoted ? "\"" : ",}", start);
  return json.substr(start, end - start);
}

// Runs openssl with these arguments in `dir`; false when it fails.
bool OpenSsl(const TempTree& dir, std::vector<std::u16string> args) {
  ChildProcess openssl;
  std::vector<std::u16string> in{u"-c", u"cd \"$0\" && exec openssl \"$@\"",
                                 U16(dir.Root().string())};
  in.insert(in.end(), args.begin(), args.end());
  return openssl.Start(u"/bin/sh", in) && openssl.Wait(60000) == 0;
}

// In `dir`: ca.pem, server.pem and server.key for 127.0.0.1 signed by it, and other-ca.pem, a
// CA that signed nothing here.
bool MakeCertificates(const TempTree& dir) {
  const std::vector<std::u16string> ec{u"-newkey", u"ec", u"-pkeyopt",
                                       u"ec_paramgen_curve:prime256v1", u"-nodes"};
  auto with = [&](std::vector<std::u16string> args) {
    args.insert(args.begin() + 1, ec.begin(), ec.end());
    return args;
  };
  dir.Write("san.cnf", "subjectAltName=IP:127.0.0.1\n");
  return OpenSsl(dir, with({u"req", u"-x509", u"-keyout", u"ca.key", u"-out", u"ca.pem", u"-days",
                            u"2", u"-subj", u"/CN=test CA"})) &&
         OpenSsl(dir, with({u"req", u"-x509", u"-keyout", u"other-ca.key", u"-out", u"other-ca.pem",
                            u"-days", u"2", u"-subj", u"/CN=other CA"})) &&
         OpenSsl(dir, with({u"req", u"-keyout", u"server.key", u"-out", u"server.csr", u"-subj",
                            u"/CN=127.0.0.1"})) &&
         OpenSsl(dir, {u"x509", u"-req", u"-in", u"server.csr", u"-CA", u"ca.pem", u"-CAkey",
                       u"ca.key", u"-CAcreateserial", u"-out", u"server.pem", u"-days", u"2",
                       u"-extfile", u"san.cnf"});
}

// A subscriber to fw/# with a persistent session: it gets what was published while it or the
// broker was away.
class Subscriber {
 public:
  explicit Subscriber(int port) {
    mosquitto_lib_init();
    m_ = mosquitto_new("fw-test-subscriber", false, this);
    mosquitto_username_pw_set(m_, kUser, kPassword);
    mosquitto_reconnect_delay_set(m_, 1, 1, false);
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, "fw/#", 1);
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<Subscriber*>(self);
      const std::lock_guard<std::mutex> lock(s->mutex_);
      s->messages_.push_back({msg->topic, std::string(static_cast<const char*>(msg->payload),
                                                      static_cast<std::size_t>(msg->payloadlen))});
    });
    EXPECT_EQ(mosquitto_connect(m_, "127.0.0.1", port, 30), MOSQ_ERR_SUCCESS);
    mosquitto_loop_start(m_);
    EXPECT_TRUE(Eventually([&] { return Subscribed(); }));
  }
  ~Subscriber() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
    mosquitto_lib_cleanup();
  }
  std::vector<Message> Messages() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // The change messages, in the order they came.
  std::vector<std::string> Changes() {
    std::vector<std::string> out;
    for (const Message& m : Messages()) {
      if (m.Topic.ends_with("/changes")) out.push_back(m.Payload);
    }
    return out;
  }
  bool WaitFor(const std::function<bool(Subscriber&)>& done) {
    return Eventually([&] { return done(*this); });
  }

 private:
  // Subscribed once a message of its own comes back.
  bool Subscribed() {
    mosquitto_publish(m_, nullptr, "fw/test/hello", 2, "hi", 1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard<std::mutex> lock(mutex_);
    return !messages_.empty();
  }
  mosquitto* m_ = nullptr;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// The paths of the changes on standard output (time, event, path).
std::vector<std::string> ListedPaths(const std::string& out) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    const std::size_t second = line.find('\t', line.find('\t') + 1);
    paths.push_back(line.substr(second + 1, line.find('\t', second + 1) - second - 1));
  }
  return paths;
}

// The messages of one run by seq, each once; false when a seq came twice with other contents.
std::map<long long, std::string> BySeq(const std::vector<std::string>& payloads,
                                       const std::string& run) {
  std::map<long long, std::string> out;
  for (const std::string& p : payloads) {
    if (Field(p, "run") == run) out.emplace(std::stoll(Field(p, "seq")), p);
  }
  return out;
}

bool HasAllSeqs(const std::map<long long, std::string>& bySeq, std::size_t count) {
  return bySeq.size() == count &&
         (count == 0 || bySeq.rbegin()->first == static_cast<long long>(count));
}

class Publish : public testing::Test {
 protected:
  Publish() {
    side_.Write("pw", kPassword);
    ::chmod(side_.Path("pw").c_str(), 0600);
  }
  std::vector<std::u16string> Args(const Broker& broker, std::vector<std::u16string> more = {}) {
    std::vector<std::u16string> args{watched_.RootText(),
                                     u"-q",
                                     u"--publish",
                                     broker.Url(),
                                     u"--publish-password-file",
                                     U16(side_.Path("pw").string()),
                                     u"--publish-spool",
                                     U16(side_.Path("spool").string())};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Until a probe file shows on standard output: the watch is running from then on.
  bool AwaitListing(ChildProcess& cli) {
    return test::ProbeUntilSeen(watched_, [&](const std::string& probe) {
      return cli.WaitForStdout(
          [&](const std::string& o) { return o.find(probe) != std::string::npos; }, 100);
    });
  }
  bool AwaitListed(ChildProcess& cli, const std::string& name) {
    return cli.WaitForStdout(
        [&](const std::string& o) { return o.find("/" + name + "\n") != std::string::npos; },
        60000);
  }
  TempTree watched_, side_;
};

// Every listed change (10,000 of them) reaches a subscriber across two broker restarts in the
// middle of a burst: each seq of the run at least once, and in order once repeats are dropped.
TEST_F(Publish, EveryChangeArrivesInOrderAcrossTwoBrokerRestarts) {
  Broker broker;
  broker.Start();
  Subscriber subscriber(broker.Port());
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  ASSERT_TRUE(AwaitListing(cli));
  // Four parts of 2500 new files make 10,000 changes, the broker away during the second and
  // the fourth.
  const auto burst = [&](char part) {
    for (int i = 0; i < 2500; ++i)
      watched_.Write(part + std::to_string(i));
  };
  // Until standard error has said this `times` times.
  const auto awaitSaid = [&](const std::string& text, std::size_t times) {
    return cli.WaitForStderr([&](const std::string& e) { return Occurrences(e, text) >= times; });
  };
  burst('a');
  broker.Stop();
  burst('b');
  ASSERT_TRUE(awaitSaid("publish: the connection to mqtt://", 1));
  broker.Start();
  ASSERT_TRUE(awaitSaid("publish: connected to mqtt://", 1));
  burst('c');
  broker.Stop();
  burst('d');
  ASSERT_TRUE(AwaitListed(cli, "d2499"));
  ASSERT_TRUE(awaitSaid("publish: the connection to mqtt://", 2));
  broker.Start();
  const std::vector<std::string> listed = ListedPaths(cli.Stdout());
  EXPECT_GE(listed.size(), 10000U);
  std::string run;
  ASSERT_TRUE(subscriber.WaitFor([&](Subscriber& s) {
    const auto changes = s.Changes();
    if (changes.empty()) return false;
    run = Field(changes.front(), "run");
    return HasAllSeqs(BySeq(changes, run), listed.size());
  })) << cli.Stderr();
  // In order once repeats are dropped, and each the change listed at its place.
  std::vector<long long> firstSeen;
  std::set<long long> seen;
  for (const std::string& p : subscriber.Changes()) {
    if (seen.insert(std::stoll(Field(p, "seq"))).second) firstSeen.push_back(*seen.rbegin());
  }
  EXPECT_TRUE(std::is_sorted(firstSeen.begin(), firstSeen.end()));
  const auto bySeq = BySeq(subscriber.Changes(), run);
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(Field(bySeq.at(static_cast<long long>(i + 1)), "path"), listed[i]) << i;
  cli.Interrupt();
  EXPECT_EQ(cli.Wait(), 0);
  // The end was clean: the status says offline, and the connection was said lost once.
  EXPECT_TRUE(subscriber.WaitFor([](Subscriber& s) {
    const auto messages = s.Messages();
    return !messages.empty() && messages.back().Topic.ends_with("/status") &&
           Field(messages.back().Payload, "status") == "offline";
  }));
  // The connection was said lost once per time it was, not once per try.
  EXPECT_EQ(Occurrences(cli.Stderr(), "was lost"), 2U) << cli.Stderr();
}

// A run killed with messages in its spool: the next run with the same spool sends them first.
TEST_F(Publish, AKilledRunsRestIsSentFirstByTheNextRun) {
  Broker broker;
  broker.Start();
  Subscriber subscriber(broker.Port());
  broker.Stop();
  ChildProcess first;
  ASSERT_TRUE(first.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  ASSERT_TRUE(AwaitListing(first));
  for (int i = 0; i < 300; ++i)
    watched_.Write("k" + std::to_string(i));
  ASSERT_TRUE(AwaitListed(first, "k299"));
  first.Kill();
  first.Wait();
  const std::vector<std::string> listed = ListedPaths(first.Stdout());

  broker.Start();
  ChildProcess second;
  ASSERT_TRUE(second.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  ASSERT_TRUE(AwaitListing(second));
  watched_.Write("after");
  const std::string after = watched_.Path("after").string();
  ASSERT_TRUE(subscriber.WaitFor([&](Subscriber& s) {
    const auto changes = s.Changes();
    return std::any_of(changes.begin(), changes.end(),
                       [&](const std::string& p) { return Field(p, "path") == after; });
  })) << second.Stderr();
  const auto changes = subscriber.Changes();
  const std::string firstRun = Field(changes.front(), "run");
  const auto bySeq = BySeq(changes, firstRun);
  ASSERT_TRUE(HasAllSeqs(bySeq, listed.size()));
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(Field(bySeq.at(static_cast<long long>(i + 1)), "path"), listed[i]) << i;
  const auto firstOfSecond = std::find_if(
      changes.begin(), changes.end(), [&](const auto& p) { return Field(p, "run") != firstRun; });
  const auto lastOfFirst = std::find_if(changes.rbegin(), changes.rend(),
                                        [&](const auto& p) { return Field(p, "run") == firstRun; });
  EXPECT_LT(lastOfFirst.base() - changes.begin(), firstOfSecond - changes.begin() + 1);
}

// A full spool: the changes that found no room are counted, said, and published as a gap
// message once the broker has taken what the spool held; then the net change of every path they
// touched, looked at now, as inferred rows (through the run's patterns, links not followed).
TEST_F(Publish, AFullSpoolIsCountedThenTheNetChangesAreRecovered) {
  watched_.MakeDir("c");
  for (const char* name : {"c/keep", "c/gone", "c/old", "c/same"})
    watched_.Write(name, "before");
  side_.MakeDir("out/sub");
  side_.Write("out/x");
  side_.Write("out/sub/y");
  Broker broker;
  broker.Start();
  Subscriber subscriber(broker.Port());
  broker.Stop();
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH),
                        Args(broker, {u"--publish-spool-max", u"4K", u"--exclude", u"*.skip"})));
  ASSERT_TRUE(AwaitListing(cli));
  for (int i = 0; i < 60; ++i)
    watched_.Write("g" + std::to_string(i));
  ASSERT_TRUE(AwaitListed(cli, "g59"));
  ASSERT_TRUE(cli.WaitForStderr(
      [](const std::string& e) { return e.find("the spool is full") != std::string::npos; }));
  // While the spool is full:
  watched_.Write("c/tmp");  // made and deleted: no change
  watched_.Remove("c/tmp");
  watched_.Append("c/keep", "more");      // Modified
  watched_.Remove("c/gone");              // Removed
  watched_.Rename("c/old", "c/renamed");  // Removed and Added
  watched_.MakeDir("c/made");             // Added with its files,
  watched_.Write("c/made/a");             //
  watched_.Write("c/made/b.skip");        // but for the one the patterns leave out
  ::symlink(side_.Root().c_str(), watched_.Path("c/made/link").c_str());  // a link, not followed
  std::filesystem::rename(side_.Path("out"), watched_.Path("c/moved"));   // in with its tree
  watched_.Write("c/zz-last");
  ASSERT_TRUE(AwaitListed(cli, "zz-last"));
  broker.Start();

  std::string gap;
  const std::string last = watched_.Path("c/zz-last").string();
  ASSERT_TRUE(subscriber.WaitFor([&](Subscriber& s) {
    for (const Message& m : s.Messages()) {
      if (m.Topic.ends_with("/gap")) gap = m.Payload;
    }
    const auto changes = s.Changes();
    return !gap.empty() && std::any_of(changes.begin(), changes.end(), [&](const std::string& p) {
      return Field(p, "path") == last && Field(p, "inferred") == "true";
    });
  })) << cli.Stderr();
  const std::string run = Field(gap, "run");
  const long long gapSeq = std::stoll(Field(gap, "seq"));
  EXPECT_EQ(Field(gap, "recovered"), "true");
  // Every seq up to the last recovered row came: the listed ones, the gap, the recovered ones.
  const auto bySeq = BySeq(subscriber.Changes(), run);
  ASSERT_FALSE(bySeq.empty());
  const long long lastSeq = bySeq.rbegin()->first;
  ASSERT_TRUE(subscriber.WaitFor([&](Subscriber& s) {
    return BySeq(s.Changes(), run).size() == static_cast<std::size_t>(lastSeq - 1);
  }));
  const std::size_t listed = ListedPaths(cli.Stdout()).size();
  EXPECT_EQ(std::stoull(Field(gap, "count")), listed - static_cast<std::size_t>(gapSeq - 1));
  EXPECT_NE(cli.Stderr().find(Field(gap, "count") + " changes were not published"),
            std::string::npos)
      << cli.Stderr();

  // The recovered rows: each inferred; under c/ exactly the net changes.
  const std::string c = watched_.Path("c").string() + "/";
  std::multiset<std::string> recovered;
  for (const auto& [seq, p] : BySeq(subscriber.Changes(), run)) {
    if (seq < gapSeq) continue;
    EXPECT_EQ(Field(p, "inferred"), "true") << p;
    const std::string path = Field(p, "path");
    if (path.starts_with(c)) recovered.insert(Field(p, "event") + " " + path.substr(c.size()));
  }
  EXPECT_EQ(recovered,
            (std::multiset<std::string>{"Modified keep", "Removed gone", "Removed old",
                                        "Added renamed", "Added made", "Added made/a",
                                        "Added made/link", "Added moved", "Added moved/x",
                                        "Added moved/sub", "Added moved/sub/y", "Added zz-last"}));
  cli.Interrupt();
  EXPECT_EQ(cli.Wait(), 0);
}

// What is wrong with the broker's credentials is said clearly, once however often the program
// tries again, and the program goes on.
TEST_F(Publish, AWrongPasswordIsSaidClearlyOnceAcrossItsTries) {
  Broker broker(nullptr, true);
  broker.Start();
  side_.Write("pw", "wrong");
  ChildProcess cli;
  ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  EXPECT_TRUE(cli.WaitForStderr([](const std::string& e) {
    return e.find("publish: the broker refused the user name or password") != std::string::npos;
  }));
  // Three tries at least (and the broker's own probe at its start).
  EXPECT_TRUE(broker.WaitForLog(
      [](const std::string& log) { return Occurrences(log, "New connection from") >= 4; }));
  ASSERT_TRUE(AwaitListing(cli));  // the stop signal is handled from here on
  cli.Interrupt();
  EXPECT_EQ(cli.Wait(), 0);
  EXPECT_EQ(Occurrences(cli.Stderr(), "refused the user name or password"), 1U) << cli.Stderr();
}

// A broker that refuses MQTT v5 (either way it can say so) gets 3.1.1, and the changes.
TEST_F(Publish, FallsBackToMqtt311WhereTheBrokerRefusesVersion5) {
  const std::string refusals[] = {
      std::string("\x20\x02\x00\x01", 4),      // a 3.1.1 broker's CONNACK
      std::string("\x20\x03\x00\x84\x00", 5),  // a v5 CONNACK: unsupported protocol version
  };
  for (const std::string& refusal : refusals) {
    OldBroker broker(refusal);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start(
        test::TestPath(FW_CLI_PATH),
        {watched_.RootText(), u"-q", u"--publish",
         U16("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/fw"), u"--publish-spool",
         U16(side_.Path("spool" + std::to_string(refusal.size())).string())}));
    ASSERT_TRUE(AwaitListing(cli));
    EXPECT_TRUE(Eventually([&] {
      const auto published = broker.Published();
      return std::any_of(published.begin(), published.end(), [](const Message& m) {
        return m.Topic.ends_with("/changes") && !Field(m.Payload, "path").empty();
      });
    })) << cli.Stderr();
    EXPECT_EQ(broker.Levels(), (std::vector<int>{5, 4}));
    cli.Interrupt();
    EXPECT_EQ(cli.Wait(), 0);
    EXPECT_EQ(cli.Stderr().find("refused"), std::string::npos) << cli.Stderr();
  }
}

// mqtts:// talks to a broker whose certificate its CA file vouches for, and to no other.
TEST_F(Publish, TlsTrustsTheGivenCaOnly) {
  TempTree tls;
  ASSERT_TRUE(MakeCertificates(tls));
  Broker broker(&tls);
  broker.Start();
  Subscriber subscriber(broker.Port());
  const std::u16string url = U16("mqtts://" + std::string(kUser) +
                                 "@127.0.0.1:" + std::to_string(broker.TlsPort()) + "/fw");
  for (const bool trusted : {true, false}) {
    ChildProcess cli;
    std::vector<std::u16string> args = Args(broker);
    args[3] = url;
    args.push_back(u"--publish-cafile");
    args.push_back(U16(tls.Path(trusted ? "ca.pem" : "other-ca.pem").string()));
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), args));
    ASSERT_TRUE(AwaitListing(cli));
    if (trusted) {
      EXPECT_TRUE(subscriber.WaitFor([](Subscriber& s) { return !s.Changes().empty(); }))
          << cli.Stderr();
    } else {
      EXPECT_TRUE(cli.WaitForStderr([](const std::string& e) {
        return e.find("publish: cannot connect to mqtts://127.0.0.1") != std::string::npos &&
               e.find("certificate") != std::string::npos;
      })) << cli.Stderr();
    }
    cli.Interrupt();
    EXPECT_EQ(cli.Wait(), 0);
  }
  // Only the trusted run published.
  const auto changes = subscriber.Changes();
  for (const std::string& p : changes)
    EXPECT_EQ(Field(p, "run"), Field(changes.front(), "run"));
}

// Two programs never share a spool: the second is refused at the start.
TEST_F(Publish, ASpoolInUseIsRefused) {
  Broker broker;  // not started: the first program keeps trying
  ChildProcess first, second;
  ASSERT_TRUE(first.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  ASSERT_TRUE(first.WaitForStderr(
      [](const std::string& e) { return e.find("publish: cannot connect") != std::string::npos; }));
  ASSERT_TRUE(second.Start(test::TestPath(FW_CLI_PATH), Args(broker)));
  EXPECT_EQ(second.Wait(30000), 2);
  EXPECT_NE(second.Stderr().find("is in use by another foldwatch-cli"), std::string::npos)
      << second.Stderr();
  ASSERT_TRUE(AwaitListing(first));  // the stop signal is handled from here on
  first.Interrupt();
  EXPECT_EQ(first.Wait(), 0);
}

// The spool keeps what was not acknowledged across runs, in order, and a record torn by a
// crash is dropped without losing those before it.
TEST(Spool, KeepsWhatIsNotAcknowledgedAcrossRunsAndDropsATornRecord) {
  TempTree dir;
  const std::string folder = dir.Path("spool").string();
  std::string problem;
  {
    TSpool spool;
    ASSERT_EQ(spool.Open(folder, 1 << 16), u"");
    // Four added, written with the fifth, in their order.
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(spool.Add("t/changes", "p" + std::to_string(i)));
    ASSERT_TRUE(spool.Append("t/changes", "p4", problem)) << problem;
    for (const std::uint64_t id : {0U, 1U, 3U})
      spool.Ack(id);
    TSpool second;
    EXPECT_NE(second.Open(folder, 1 << 16).find(u"in use by another"), std::u16string::npos);
  }
  // A record cut short by a crash, at the end of the last segment written.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".seg" && entry.file_size() > 0) {
      dir.Append(std::filesystem::relative(entry.path(), dir.Root()).string(),
                 std::string("\x40\0\0\0\1\2\3\4t/chan", 14));
    }
  }
  TSpool spool;
  ASSERT_EQ(spool.Open(folder, 1 << 16), u"");
  ASSERT_TRUE(spool.Append("t/gap", "p5", problem)) << problem;
  std::vector<std::string> kept;
  TSpool::TRecord record;
  for (std::uint64_t id = spool.Front(); id < spool.End(); ++id) {
    ASSERT_TRUE(spool.Read(id, record));
    kept.push_back(record.Topic + " " + record.Payload);
  }
  // p3 was acknowledged after p2 was not: it may go out again, never p0 or p1.
  EXPECT_EQ(kept,
            (std::vector<std::string>{"t/changes p2", "t/changes p3", "t/changes p4", "t/gap p5"}));
  // The same read as a run, across the segment written by this run.
  std::vector<std::string> run;
  std::vector<TSpool::TRecord> records;
  for (std::uint64_t id = spool.Front(); id < spool.End(); id += records.size()) {
    spool.ReadRun(id, 10, records);
    ASSERT_FALSE(records.empty());
    for (const TSpool::TRecord& r : records)
      run.push_back(r.Topic + " " + r.Payload);
  }
  EXPECT_EQ(run, kept);
}

// The recovery after a gap: net rows of the paths touched, a new folder walked (where the root
// watches its subfolders) without following a link, and at most its limit of paths remembered.
TEST(GapRecovery, GivesTheNetRowsWithinItsLimitAndNeverFollowsALink) {
  TempTree t;
  t.MakeDir("new/deep");
  t.Write("new/deep/f");
  t.Write("had");
  t.MakeDir("outside");
  t.Write("outside/o");
  ASSERT_EQ(::symlink(t.Path("outside").c_str(), t.Path("new/link").c_str()), 0);
  const std::u16string root = t.RootText();
  const auto path = [&](const char* name) { return root + u"/" + U16(name); };
  const auto rows = [](TGapRecovery& r) {
    std::vector<std::string> out;
    while (const TRecoveredRow* row = r.Peek()) {
      const std::u16string& p = row->FullPath;
      out.push_back(
          std::string(row->Action == waAdded     ? "Added "
                      : row->Action == waRemoved ? "Removed "
                                                 : "Modified ") +
          std::string(p.begin() + static_cast<std::ptrdiff_t>(row->Root.size()) + 1, p.end()) +
          (row->Kind == TEntryKind::Folder ? "/" : ""));
      r.Pop();
    }
    return out;
  };
  for (const bool subdirectories : {true, false}) {
    TGapRecovery r(subdirectories, 4);
    EXPECT_TRUE(r.Touch(waAdded, path("new"), root, TEntryKind::Folder));
    EXPECT_TRUE(r.Touch(waModified, path("had"), root, TEntryKind::File));
    EXPECT_TRUE(r.Touch(waRemoved, path("new"), root, TEntryKind::Folder));     // its first decides
    EXPECT_TRUE(r.Touch(waRenamedNew, path("brief"), root, TEntryKind::File));  // and it is gone
    EXPECT_TRUE(r.Touch(waRenamedOld, path("went"), root, TEntryKind::File));
    EXPECT_FALSE(r.Touch(waAdded, path("fifth"), root, TEntryKind::File));
    EXPECT_EQ(r.RescanRoots(), std::vector<std::u16string>{root});
    const std::vector<std::string> expected =
        subdirectories
            ? std::vector<std::string>{"Added new/",       "Added new/deep/", "Added new/link",
                                       "Added new/deep/f", "Modified had",    "Removed went"}
            : std::vector<std::string>{"Added new/", "Modified had", "Removed went"};
    EXPECT_EQ(rows(r), expected);
    EXPECT_FALSE(r.Pending());
  }
}

// What --publish names is checked at the start: status 2 and a clear error.
TEST_F(Publish, BadFilesAreRefusedAtTheStart) {
  side_.Write("open-pw", "x");
  ::chmod(side_.Path("open-pw").c_str(), 0644);
  side_.Write("not-a-folder");
  const std::u16string side = side_.RootText(true);
  const std::u16string url = u"mqtt://fleet@127.0.0.1:1/fw";
  const struct {
    std::vector<std::u16string> args;
    const char* error;
  } cases[] = {
      {{u"--publish", url, u"--publish-password-file", side + u"open-pw"},
       "can be read by others than its owner"},
      {{u"--publish", url, u"--publish-password-file", side + u"missing"},
       "the password file cannot be opened"},
      {{u"--publish", url, u"--publish-password-file", side}, "not a regular file"},
      {{u"--publish", u"mqtt://127.0.0.1/fw", u"--publish-password-file", side + u"pw"},
       "--publish-password-file needs a user name"},
      {{u"--publish", url, u"--publish-cafile", side + u"pw"}, "--publish-cafile is for an mqtts"},
      {{u"--publish", u"mqtts://h/fw", u"--publish-cafile", side + u"missing"},
       "the CA file is not a readable regular file"},
      {{u"--publish", url, u"--publish-spool", side + u"not-a-folder/spool"},
       "cannot make the spool folder"},
  };
  for (const auto& c : cases) {
    ChildProcess cli;
    std::vector<std::u16string> args{watched_.RootText()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(cli.Start(test::TestPath(FW_CLI_PATH), args));
    EXPECT_EQ(cli.Wait(30000), 2) << c.error;
    EXPECT_NE(cli.Stderr().find(c.error), std::string::npos) << cli.Stderr();
  }
}

}  // namespace
}  // namespace fw
