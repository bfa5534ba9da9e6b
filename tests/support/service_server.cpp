#include "support/service_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace fw::test {
namespace {

// One hex digit's value in either case, or -1, which DecodeComponent takes as no escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space, and '%' with two hex digits after it becomes that byte, skipping both
// digits; a '%' without them, as in "50%", stays as it is.
std::string DecodeComponent(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 &&
               HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A stop signal for handlers that keep a reply back.
struct TStopSignal {
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;

  // Waits until the server stops, at most two minutes.
  void Wait() {
    std::unique_lock lock(mutex);
    // The predicate covers a Stop that came before the wait and wakeups without one; after two
    // minutes the handler goes on regardless.
    cv.wait_for(lock, std::chrono::minutes(2), [this] { return stopping; });
  }
  void Stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    cv.notify_all();
  }
};

// One listening server on its own thread.
struct TListener {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  void Start(std::unique_ptr<httplib::Server> s, std::size_t threads) {
    server = std::move(s);
    // Each listener gets its own pool of `threads` workers; a stalled handler occupies one until
    // the stop signal.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // One request per connection, so that an idle connection never holds a thread.
    server->set_keep_alive_max_count(1);
    // Binds before serving so the chosen free port is known at once; 0 or less means none was had.
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("no port for the test server");
    httplib::Server* raw = server.get();
    thread = std::thread([raw] { raw->listen_after_bind(); });
    // Waits at most 1000 × 5 ms = 5 s for the server to run, so a first request does not race the
    // listening thread; goes on silently after that.
    for (int i = 0; i < 1000 && !server->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void Stop() {
    // stop makes listen_after_bind return, so the join below ends; with no server and no thread
    // this does nothing.
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }
};

// The body's fields are decoded as a form whatever the content type says.
TReceivedRequest Record(const httplib::Request& req) {
  TReceivedRequest r;
  r.Path = req.path;
  r.Body = req.body;
  r.ContentType = req.get_header_value("Content-Type");
  r.Connection = req.get_header_value("Connection");
  r.Fields = DecodeFormBody(req.body);
  return r;
}

// A certificate for 127.0.0.1 signed by itself, with its key.
std::pair<X509*, EVP_PKEY*> SelfSignedCertificate() {
  // EVP_EC_gen("P-256"), without its macro's cast.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", const_cast<char*>("P-256"));
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) throw std::runtime_error("no key for the TLS server");
  // Serial 1, valid from a minute before now until a day after.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  return {cert, key};
}

// A port on which nothing listens: bound, then closed.
int ClosedPort() {
  // A zeroed sockaddr_in has port 0, so bind takes a free loopback port and getsockname reads
  // which; closing leaves nothing listening there. If any step fails the result stays 9.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 9;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace

// Splits at each '&' and each piece at its first '='; a piece without '=' gets an empty value.
// Example: "a=1&b&c=x+y" gives (a,1), (b,""), (c,"x y").
std::vector<std::pair<std::string, std::string>> DecodeFormBody(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  // An empty body gives no fields; `start <= size` lets a trailing '&' yield one empty field, so
  // "a=1&" gives (a,1) and ("","").
  while (start <= body.size() && !body.empty()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    fields.emplace_back(
        DecodeComponent(pair.substr(0, eq)),
        eq == std::string::npos ? std::string() : DecodeComponent(pair.substr(eq + 1)));
    start = end + 1;
  }
  return fields;
}

// The first match wins when a name repeats; a missing name and an empty value both give "", which
// HasField tells apart.
std::string TReceivedRequest::Field(const std::string& name) const {
  for (const auto& [n, v] : Fields) {
    if (n == name) return v;
  }
  return {};
}

bool TReceivedRequest::HasField(const std::string& name) const {
  for (const auto& field : Fields) {
    if (field.first == name) return true;
  }
  return false;
}

struct TServiceServer::Impl {
  TListener listener;
  TStopSignal stop;
  // Guards scripts, served and requests, shared by handler threads and the test's calls; served
  // counts requests answered per path.
  mutable std::mutex mutex;
  std::map<std::string, std::vector<TScriptedReply>> scripts;
  std::map<std::string, std::size_t> served;
  std::vector<TReceivedRequest> requests;
};

TServiceServer::TServiceServer() : impl_(std::make_unique<Impl>()) {
  auto server = std::make_unique<httplib::Server>();
  Impl* impl = impl_.get();
  // Recording and choosing the reply happen under the mutex; the stall and the response happen
  // outside it, so a stalled request blocks neither other requests nor Requests().
  server->Post(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) {
    TScriptedReply reply;
    bool scripted = false;
    {
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(Record(req));
      auto it = impl->scripts.find(req.path);
      if (it != impl->scripts.end() && !it->second.empty()) {
        std::size_t& n = impl->served[req.path];
        // Requests past the end get the last reply: with two replies, the third and later requests
        // get the second.
        reply = it->second[std::min(n, it->second.size() - 1)];
        ++n;
        scripted = true;
      }
    }
    // Unscripted paths, or ones scripted with an empty list, answer 404 but are still recorded.
    if (!scripted) {
      res.status = 404;
      return;
    }
    // Holds the reply until the destructor raises the stop signal or two minutes pass, then sends
    // the scripted status and body.
    if (reply.Stall) impl->stop.Wait();
    res.status = reply.Status;
    res.set_content(reply.Body, reply.ContentType);
  });
  impl_->listener.Start(std::move(server), 4);
  port_ = impl_->listener.port;
}

TServiceServer::~TServiceServer() {
  // Raised first so handlers held in Wait end before the listener is stopped and its thread
  // joined.
  impl_->stop.Stop();
  impl_->listener.Stop();
}

std::u16string TServiceServer::Host() const {
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  return std::u16string(host.begin(), host.end());
}

// Replaces any earlier script for the path and restarts its count, so the new first reply answers
// the next request.
void TServiceServer::Script(const std::string& path, std::vector<TScriptedReply> replies) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts[path] = std::move(replies);
  impl_->served[path] = 0;
}

std::vector<TReceivedRequest> TServiceServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy taken under the lock, readable while handlers still record.
  return impl_->requests;
}

std::size_t TServiceServer::RequestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

struct TScenarioServers::Impl {
  TStopSignal stop;
  std::vector<std::unique_ptr<TListener>> listeners;
};

// Starts the scenarios one after another; `add` puts the handler on every POST path, starts a
// listener and files its port under the scenario's name.
TScenarioServers::TScenarioServers() : impl_(std::make_unique<Impl>()) {
  TStopSignal* stop = &impl_->stop;
  auto add = [&](const std::string& name, std::unique_ptr<httplib::Server> server,
                 const httplib::Server::Handler& handler, std::size_t threads = 2) {
    server->Post(R"(/.*)", handler);
    auto listener = std::make_unique<TListener>();
    listener->Start(std::move(server), threads);
    ports_[name] = listener->port;
    impl_->listeners.push_back(std::move(listener));
  };
  auto plain = [] { return std::make_unique<httplib::Server>(); };
  auto text = [](std::string body, std::string type = "text/plain; charset=utf-8") {
    return [body, type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    };
  };

  // Example: the body "a=1&b=x+y" comes back with the lines "field:a=1" and "field:b=x y" after
  // the body line.
  add("echo", plain(), [](const httplib::Request& req, httplib::Response& res) {
    const TReceivedRequest r = Record(req);
    std::string out = "content-type=" + r.ContentType + "\n" + "connection=" + r.Connection + "\n" +
                      "body=" + r.Body + "\n";
    for (const auto& [name, value] : r.Fields)
      out += "field:" + name + "=" + value + "\n";
    res.set_content(out, "text/plain; charset=utf-8");
  });
  add("check21", plain(),
      text("<version>2.1</version>\r\n<url>https://downloads.example/foldwatch</url>\r\n\r\n\r\n"
           "\r\n<important></important>\r\n"));
  add("important", plain(),
      text("<version>2.1</version>\r\n<url>https://downloads.example/foldwatch</url>\r\n\r\n\r\n"
           "\r\n<important>Please update now</important>\r\n"));
  add("importanttags", plain(),
      text("<version>2.1</version>\r\n<url>https://downloads.example/foldwatch</url>\r\n\r\n\r\n"
           "\r\n<important><a href=\"file:///nonexistent/run.bat\"><h1>Update: click here</h1>"
           "</a></important>\r\n"));
  add("ok", plain(), text("OK\r\n"));
  add("lowerok", plain(), text("ok"));
  // Eight workers, so several clients can stall here at once; each finally gets "late".
  add(
      "stall", plain(),
      [stop](const httplib::Request&, httplib::Response& res) {
        stop->Wait();
        res.set_content("late", "text/plain");
      },
      8);
  add(
      "stallbody", plain(),
      [stop](const httplib::Request&, httplib::Response& res) {
        // Announces 1000 bytes; the call at offset 0 sends 10 digits, the call at offset 10 waits
        // for the stop signal and returns false, ending the response short of its length.
        res.set_content_provider(1000, "text/plain",
                                 [stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) return sink.write("0123456789", 10);
                                   stop->Wait();
                                   return false;
                                 });
      },
      8);
  // 1024 × 1024 + 1 = 1048577 bytes, one more than exactcap's 1048576.
  add("oversize", plain(), text(std::string(1024 * 1024 + 1, 'a'), "text/plain"));
  add("exactcap", plain(), text(std::string(1024 * 1024, 'a'), "text/plain"));
  add("status500", plain(), [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("ERROR", "text/plain");
  });
  add("latin1", plain(), text("caf\xE9", "text/plain; charset=ISO-8859-1"));
  auto [cert, key] = SelfSignedCertificate();
  auto tls = std::make_unique<httplib::SSLServer>(cert, key);
  // Freed here once the SSLServer has been built from them.
  X509_free(cert);
  EVP_PKEY_free(key);
  add("selfsigned", std::move(tls), text("OK"));
  // Only a port number: no listener is made for "closed".
  ports_["closed"] = ClosedPort();
}

TScenarioServers::~TScenarioServers() {
  // The stop signal first, so stall and stallbody handlers return; then each listener is stopped
  // and joined in turn.
  impl_->stop.Stop();
  for (auto& listener : impl_->listeners)
    listener->Stop();
}

}  // namespace fw::test
