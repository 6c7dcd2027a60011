#pragma once
// The web side of a run scenario: nginx (with the faults a scenario asks for, from
// fault-httpd.py) on a port of its own at the web run fixture's address, and the
// run's transports as the application wires them: the settings name the server
// as UpdateUrl, the web session and probe go first, and the FTP server behind
// them is an address where nothing listens.
//
// What the scenarios count becomes, from nginx's access log: a HEAD is "SIZE
// name", a GET "RETR name" (with "REST offset" before it when it asked for a
// range), a connection a login. A web server has no folders to enter: no CWD.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/BlockingFtpClient.h"
#include "net/HttpProbe.h"
#include "net/HttpSession.h"
#include "net/ProbeFtpClient.h"
#include "net/TransportChoice.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/TempFolder.h"
#include "tests/update/Backends.h"
#include "tests/update/ServerProcess.h"

namespace tolvane::testing {

class WebBackend : public Backend {
 public:
  // nginx, root, and the fixture's address, name and certificate (the
  // TOLVANE_WEB_RUN_* variables its start sets for the tests).
  static bool Available();

  WebBackend(FakeWindowHost& host, bool secure);
  ~WebBackend() override;

  void AddFile(const std::string& path, const std::string& content) override;
  void AddFolder(const std::string& path) override;
  void BreakAfter(const std::string& path, std::size_t bytes) override;
  void Truncate(const std::string& path, std::size_t bytes) override;
  void DropAfter(const std::string& path) override { Fault({"--drop-after", path}); }
  void Endless(const std::string& path) override { Fault({"--endless", path}); }
  void Throttle(std::size_t bytesPerSecond) override {
    Fault({"--throttle", std::to_string(bytesPerSecond)});
  }
  void RefuseLogin() override { password_ = "another password"; }
  // Faults of a web server alone. A resumed download of this path is answered 206
  // with another range than asked: the file's first bytes, as many as asked for,
  // and a Content-Range that says where they start. (An FTP server's answer to
  // REST names no place a client could check.)
  void AnswerOtherRange(const std::string& path) { Fault({"--wrong-range", path}); }
  // The download of this path announces the whole file and sends it a byte at a
  // time, one every `interval`: each within every idle bound.
  void Trickle(const std::string& path, std::chrono::milliseconds interval) {
    Fault({"--trickle", path + ":" + std::to_string(interval.count())});
  }
  void RefuseRest() override { Fault({"--no-ranges"}); }
  void Unreachable() override { reachable_ = false; }
  void Start() override;
  net::ServerSession& Session() override { return transports_.session(); }
  net::ServerProbe& Probe() override { return transports_.probe(); }
  std::string Address() const override { return address_; }
  std::vector<std::string> Commands() override;
  std::size_t Logins() override;
  bool EntersFolders() const override { return false; }
  std::vector<std::string> Paths() override;
  bool NeedsReleaseKeys() const override { return !secure_; }
  std::string SettingsLines() const override;
  net::TransportChoice* Transports() override { return &transports_; }

 private:
  void Fault(std::vector<std::string> args) {
    faults_.insert(faults_.end(), args.begin(), args.end());
  }
  // Each request's line of the access log, split into its fields.
  std::vector<std::vector<std::string>> Requests();

  bool secure_;
  TempFolder folder_;
  std::string address_;
  int port_;
  // Over https the server takes the run's login; plain http carries none.
  std::string password_ = "sample-only";
  bool reachable_ = true;
  std::vector<std::string> faults_;
  ServerProcess server_;
  // Whether the access log has been read since the last start.
  bool settled_ = false;
  net::FtpLink link_;
  net::BlockingFtpClient ftpSession_;
  net::ProbeFtpClient ftpProbe_;
  net::HttpSession webSession_;
  net::HttpProbe webProbe_;
  net::TransportChoice transports_;
};

// The same release over https, with the run's login as Basic authorization.
class HttpsBackend : public WebBackend {
 public:
  explicit HttpsBackend(FakeWindowHost& host) : WebBackend(host, true) {}
};

// Over plain http, which only a build with release keys takes.
class PlainHttpBackend : public WebBackend {
 public:
  explicit PlainHttpBackend(FakeWindowHost& host) : WebBackend(host, false) {}
};

}  // namespace tolvane::testing
