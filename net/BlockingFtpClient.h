#pragma once
// The blocking FTP client that does every login and transfer of the update run.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ReleaseServer.h"
#include "net/FtpLink.h"
#include "net/FtpLogin.h"

namespace tolvane::net {

// How long the session waits before it counts the connection as lost.
struct SessionLimits {
  // A wait for a reply, for data or for a command to go out that sees no byte
  // move; also how long the data connection may stay open after the transfer's
  // final reply.
  std::chrono::milliseconds idle = std::chrono::seconds(60);
  // The name lookup and the TCP connect of Connect, together.
  std::chrono::milliseconds connect = std::chrono::seconds(15);
};

class BlockingFtpClient final : public ServerSession {
 public:
  // pump runs at least every 50 ms while the client waits for the server. The
  // connection is the link's: ContinueLogin takes over the probe's. `empty` is
  // what Connect does with an empty user name or password: kRefused logs in as
  // a run does (through its probe).
  BlockingFtpClient(FtpLink link, MessagePump pump, std::uint16_t port = 21,
                    SessionLimits limits = {}, EmptyCredentials empty = EmptyCredentials::kSent);
  // A session with a link of its own, which logs in with Connect.
  explicit BlockingFtpClient(MessagePump pump, std::uint16_t port = 21, SessionLimits limits = {},
                             EmptyCredentials empty = EmptyCredentials::kSent);
  ~BlockingFtpClient() override;
  BlockingFtpClient(const BlockingFtpClient&) = delete;
  BlockingFtpClient& operator=(const BlockingFtpClient&) = delete;

  bool Connected() override;
  void Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  void ContinueLogin() override;
  void ChangeDir(const std::string& folder) override;
  std::int64_t Size(const std::string& name) override;
  void Get(const std::string& source, DataSink& destination) override;
  bool GetFrom(const std::string& source, DataSink& destination, std::int64_t offset) override;
  void Abort() override;
  void Quit() override;
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::net
