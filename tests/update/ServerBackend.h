/*
 * Lets a scenario describe a server's files and faults, then talk to it through two client
 * objects. The fault setters written out here contact no server: they append options to one shared
 * list or change a member. The clients are held by pointers that start out null, so they must be
 * created before a test asks for them.
 */
#pragma once
// A real FTP server (pyftpdlib, with the faults a scenario asks for) on a loopback
// address of the update tests' range, port 21, reached through the product's own
// FTP clients.

#include <memory>
#include <string>
#include <vector>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/TempFolder.h"
#include "tests/update/Backends.h"
#include "tests/update/ServerProcess.h"

namespace tolvane::testing {

class PyftpdlibBackend : public Backend {
 public:
  // Port 21 takes root.
  static bool Available();
  explicit PyftpdlibBackend(FakeWindowHost& host);
  ~PyftpdlibBackend() override;

  void AddFile(const std::string& path, const std::string& content) override;
  void AddFolder(const std::string& path) override;
  void BreakAfter(const std::string& path, std::size_t bytes) override;
  void Truncate(const std::string& path, std::size_t bytes) override;
  void DropAfter(const std::string& path) override;
  void Endless(const std::string& path) override {
    // Option and value are separate entries and must stay adjacent.
    faults_.push_back("--endless");
    faults_.push_back(path);
  }
  void Throttle(std::size_t bytesPerSecond) override {
    // Repeated calls add up: 100 then 200 leaves --throttle 100 --throttle 200.
    faults_.push_back("--throttle");
    faults_.push_back(std::to_string(bytesPerSecond));
  }
  void RefuseLogin() override { password_ = "another password"; }
  void RefuseRest() override {
    faults_.push_back("--unsupported");
    faults_.push_back("REST");
  }
  void Unreachable() override { reachable_ = false; }
  void Start() override;
  // Dereferences without a check, so a null session_ is undefined behaviour.
  net::ServerSession& Session() override { return *session_; }
  net::ServerProbe& Probe() override { return *probe_; }
  std::string Address() const override { return address_; }
  std::vector<std::string> Commands() override;
  std::size_t Logins() override;

 private:
  TempFolder folder_;
  std::string address_;
  std::string password_ = "sample-only";
  bool reachable_ = true;
  std::vector<std::string> faults_;
  // Members are destroyed in reverse order: both clients go before this process is stopped, and
  // folder_ outlives it.
  ServerProcess server_;
  net::FtpLink link_;
  std::unique_ptr<net::BlockingFtpClient> session_;
  std::unique_ptr<net::ProbeFtpClient> probe_;
};

}  // namespace tolvane::testing
