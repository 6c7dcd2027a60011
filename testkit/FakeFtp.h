#pragma once
// An in-memory FTP server with a session and a probe that speak to it, for unit
// tests of the update run that need no network. Records every command it gets.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/ReleaseServer.h"

namespace tolvane::testing {

struct FakeFtpServer {
  // Absolute paths, "/" separated; folders of a file are made as it is added.
  void AddFile(const std::string& path, const std::string& content);
  void AddFolder(const std::string& path);

  std::map<std::string, std::string> files;
  std::set<std::string> folders{"/"};
  std::string user = "tolvane";
  std::string password = "sample-only";
  bool reachable = true;
  std::string resolvedAddress = "127.0.20.1";
  // A name the probe resolves to resolvedAddress.
  std::string hostName = "ftp.tolvane.test";

  // A download of this path breaks after this many bytes.
  std::map<std::string, std::size_t> breakAfter;
  // A download of this path sends this many bytes and ends as if complete.
  std::map<std::string, std::size_t> truncateAfter;
  // After the download of this path ends, the connection is gone.
  std::set<std::string> dropAfter;
  // SIZE of this path answers kEndlessSize and its download repeats the content
  // until the client stops reading.
  std::set<std::string> endless;
  static constexpr std::int64_t kEndlessSize = std::int64_t{1} << 40;
  // REST is answered 502, as by a server that cannot restart a transfer.
  bool refuseRest = false;
  // The bytes each download sent, in order (a resumed one's from its offset on).
  std::vector<std::size_t> sentBytes;

  std::vector<std::string> commands;
  // The probe's logged-in connection, not yet taken over by the session.
  bool probeLoggedIn = false;
};

class FakeServerSession : public net::ServerSession {
 public:
  FakeServerSession(FakeFtpServer& server, net::MessagePump pump)
      : server_(server), pump_(std::move(pump)) {}

  bool Connected() override { return connected_; }
  void Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  // Goes on where the probe logged in (recorded as "TYPE I"), as the real
  // session does on the link it shares with its probe.
  void ContinueLogin() override;
  void ChangeDir(const std::string& folder) override;
  std::int64_t Size(const std::string& name) override;
  void Get(const std::string& source, net::DataSink& destination) override;
  bool GetFrom(const std::string& source, net::DataSink& destination, std::int64_t offset) override;
  void Abort() override;
  void Quit() override;
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) override {
    transferEnds.push_back(end);
  }
  // What the caller asked of each transfer's end, in order.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> transferEnds;

  const std::string& CurrentFolder() const { return cwd_; }
  std::string connectedHost;

 private:
  std::string Resolve(const std::string& path) const;
  // Writes `data` over and over until the sink or an abort stops it.
  void SendEndlessly(const std::string& data, net::DataSink& destination);
  void NeedConnection();
  void Send(const std::string& source, net::DataSink& destination, std::size_t offset);

  FakeFtpServer& server_;
  net::MessagePump pump_;
  bool connected_ = false;
  bool aborted_ = false;
  std::string cwd_ = "/";
};

class FakeServerProbe : public net::ServerProbe {
 public:
  explicit FakeServerProbe(FakeFtpServer& server) : server_(server) {}
  bool Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  std::string ResolvedAddress() const override { return resolved_; }
  void Quit() override;
  std::string host;

 private:
  FakeFtpServer& server_;
  std::string resolved_;
};

}  // namespace tolvane::testing
