// The maker's web service played on 127.0.0.1 by cpp-httplib (Linux only: Debian's cpp-httplib
// is a Linux library; Windows tests reach a server of this kind started by CTest).
//
// TServiceServer answers every POST with a scripted reply and records what it received, decoded.
// TScenarioServers runs fixed scenarios, one per port, for the tests that run on both platforms.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fw::test {

// A request as the server saw it.
struct TReceivedRequest {
  std::string Path;
  std::string Body;
  std::string ContentType;
  std::string Connection;
  std::vector<std::pair<std::string, std::string>> Fields;  // decoded, in body order

  std::string Field(const std::string& name) const;  // the first with that name, or ""
  bool HasField(const std::string& name) const;
};

// Decodes an application/x-www-form-urlencoded body ("+" is a space, %XX a byte).
std::vector<std::pair<std::string, std::string>> DecodeFormBody(const std::string& body);

// What the server answers: a status, a content type and a body; or, with Stall, nothing until
// the server stops (a reply that never comes).
struct TScriptedReply {
  std::string Body;
  int Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  bool Stall = false;
};

class TServiceServer {
 public:
  TServiceServer();  // listening on a free port of 127.0.0.1
  ~TServiceServer();
  TServiceServer(const TServiceServer&) = delete;
  TServiceServer& operator=(const TServiceServer&) = delete;

  int Port() const { return port_; }
  std::u16string Host() const;  // "127.0.0.1:<port>"

  // The replies for a path, one per request in order; the last one repeats. Without any, the
  // server answers 404.
  void Script(const std::string& path, std::vector<TScriptedReply> replies);
  void Script(const std::string& path, const std::string& body) {
    Script(path, std::vector<TScriptedReply>{TScriptedReply{body}});
  }

  std::vector<TReceivedRequest> Requests() const;
  std::size_t RequestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// The scenarios shared by the tests of both platforms, each on its own port.
//   echo        200, the request written back: "content-type=..", "connection=..", "body=..",
//               then "field:<name>=<value>" for each decoded field
//   check21     an update-check reply naming version 2.1 and a download address
//   important   the same with the announcement "Please update now"
//   importanttags  the same with an announcement of markup: a heading in a link to a file
//   ok          "OK" and a line break (feedback delivered)
//   lowerok     "ok"
//   stall       nothing, until the server stops
//   stallbody   headers and 10 of 1000 announced bytes, then nothing
//   oversize    1 MiB + 1 byte
//   exactcap    exactly 1 MiB of "a"
//   status500   status 500 with the body "ERROR"
//   latin1      "caf\xE9" declared as ISO-8859-1
//   selfsigned  TLS with a certificate nobody trusts, answering "OK"
//   closed      a port where nothing listens
class TScenarioServers {
 public:
  TScenarioServers();
  ~TScenarioServers();
  TScenarioServers(const TScenarioServers&) = delete;
  TScenarioServers& operator=(const TScenarioServers&) = delete;

  const std::map<std::string, int>& Ports() const { return ports_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::map<std::string, int> ports_;
};

}  // namespace fw::test
