#pragma once
// The FTP side of a run scenario: what the server holds, which faults it has, and
// the two clients that talk to it. The same scenarios run against the in-memory
// server (fast, exact command counts) and against a real FTP server through the
// product's own clients.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/ReleaseServer.h"
#include "net/TransportChoice.h"
#include "testkit/FakeFtp.h"
#include "testkit/FakeWindowHost.h"

namespace tolvane::testing {

class Backend {
 public:
  virtual ~Backend() = default;
  // Server paths are absolute, "/" separated; folders are made as needed.
  virtual void AddFile(const std::string& path, const std::string& content) = 0;
  virtual void AddFolder(const std::string& path) = 0;
  // The download of this path sends this many bytes, then the connection breaks.
  virtual void BreakAfter(const std::string& path, std::size_t bytes) = 0;
  // The download of this path sends this many bytes, then the server reports the
  // transfer as complete anyway (426, then 226).
  virtual void Truncate(const std::string& path, std::size_t bytes) = 0;
  // Once this path has been sent whole, the server drops the connection.
  virtual void DropAfter(const std::string& path) = 0;
  // SIZE of this path answers 1 TiB and its download never ends: its content, then
  // its content again, for as long as the client reads.
  virtual void Endless(const std::string& path) = 0;
  // Downloads go no faster than this (a slow line).
  virtual void Throttle(std::size_t bytesPerSecond) = 0;
  // The server takes no login with the run's password.
  virtual void RefuseLogin() = 0;
  // The server cannot restart a transfer: REST is answered 502.
  virtual void RefuseRest() = 0;
  // No server listens at the address.
  virtual void Unreachable() = 0;
  // Called once the scenario is set up, before the run.
  virtual void Start() = 0;
  virtual net::ServerSession& Session() = 0;
  virtual net::ServerProbe& Probe() = 0;
  // The address the run is given on its command line.
  virtual std::string Address() const = 0;
  // CWD, SIZE, REST and RETR commands the server received, as "CWD /x", in order.
  virtual std::vector<std::string> Commands() = 0;
  // The logins the server was asked for (USER commands), by probe and session.
  virtual std::size_t Logins() = 0;
  // Whether the run changes folders on the server (CWD); a web server has none.
  virtual bool EntersFolders() const { return true; }
  // The paths a web server was asked for, in order; FTP servers record none.
  virtual std::vector<std::string> Paths() { return {}; }
  // Whether only a build with release keys may use this server (plain http).
  virtual bool NeedsReleaseKeys() const { return false; }
  // Lines the run's settings need besides the defaults, each ending in CR LF.
  virtual std::string SettingsLines() const { return ""; }
  // The transports the run chooses between, when the server is reached through
  // them; nothing: the session and probe above alone.
  virtual net::TransportChoice* Transports() { return nullptr; }
};

class InMemoryBackend : public Backend {
 public:
  static bool Available() { return true; }
  explicit InMemoryBackend(FakeWindowHost& host)
      : session_(server_, [&host] { host.ProcessMessages(); }), probe_(server_) {}
  void AddFile(const std::string& path, const std::string& content) override {
    server_.AddFile(path, content);
  }
  void AddFolder(const std::string& path) override { server_.AddFolder(path); }
  void BreakAfter(const std::string& path, std::size_t bytes) override {
    server_.breakAfter[path] = bytes;
    server_.dropAfter.insert(path);
  }
  void Truncate(const std::string& path, std::size_t bytes) override {
    server_.truncateAfter[path] = bytes;
  }
  void DropAfter(const std::string& path) override { server_.dropAfter.insert(path); }
  void Endless(const std::string& path) override { server_.endless.insert(path); }
  void Throttle(std::size_t) override {}  // its downloads pump between chunks anyway
  void RefuseLogin() override { server_.password = "another password"; }
  void RefuseRest() override { server_.refuseRest = true; }
  void Unreachable() override { server_.reachable = false; }
  void Start() override {}
  net::ServerSession& Session() override { return session_; }
  net::ServerProbe& Probe() override { return probe_; }
  std::string Address() const override { return server_.resolvedAddress; }
  std::vector<std::string> Commands() override;
  std::size_t Logins() override {
    return static_cast<std::size_t>(
        std::count_if(server_.commands.begin(), server_.commands.end(), [](const std::string& c) {
          return c.rfind("USER ", 0) == 0 || c.rfind("probe USER ", 0) == 0;
        }));
  }

 private:
  FakeFtpServer server_;
  FakeServerSession session_;
  FakeServerProbe probe_;
};

inline std::vector<std::string> InMemoryBackend::Commands() {
  std::vector<std::string> result;
  for (const auto& c : server_.commands) {
    if (c.rfind("CWD ", 0) == 0 || c.rfind("SIZE ", 0) == 0 || c.rfind("REST ", 0) == 0 ||
        c.rfind("RETR ", 0) == 0) {
      result.push_back(c);
    }
  }
  return result;
}

}  // namespace tolvane::testing
