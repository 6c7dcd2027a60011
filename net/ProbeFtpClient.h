#pragma once
// The probe that proves the FTP server answers and takes the login. Its logged-in
// connection stays open for the session of the same link to continue on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/ReleaseServer.h"
#include "net/FtpLink.h"

namespace tolvane::net {

class ProbeFtpClient final : public ServerProbe {
 public:
  // pump runs at least every 50 ms while a call waits; a call gives up when
  // applicationEnding() holds or after limit. The connection is the link's.
  ProbeFtpClient(FtpLink link, MessagePump pump, std::function<bool()> applicationEnding,
                 std::chrono::milliseconds limit = std::chrono::seconds(15),
                 std::uint16_t port = 21);
  // A probe with a link of its own, which no session continues.
  ProbeFtpClient(MessagePump pump, std::function<bool()> applicationEnding,
                 std::chrono::milliseconds limit = std::chrono::seconds(15),
                 std::uint16_t port = 21);
  ~ProbeFtpClient() override;
  ProbeFtpClient(const ProbeFtpClient&) = delete;
  ProbeFtpClient& operator=(const ProbeFtpClient&) = delete;

  bool Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  std::string ResolvedAddress() const override;
  void LimitTo(std::chrono::milliseconds limit) override;
  void Quit() override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::net
