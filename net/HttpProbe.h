#pragma once
// The probe over HTTP(S): a HEAD of the upgrade list below the base address within
// the probe's time limit. It passes when the server answers and takes the login:
// a 2xx, or 404 (no list: the run finds that out as over FTP). 401 and 403 are a
// refused login; no answer, a redirect out of the origin or another status fail.

#include <chrono>
#include <functional>
#include <string>

#include "net/Ftp.h"
#include "net/HttpSession.h"

namespace tolvane::net {

class HttpProbe final : public FtpProbe {
 public:
  HttpProbe(HttpClientFactory makeClient, MessagePump pump, std::function<bool()> applicationEnding,
            std::string listPath, std::chrono::milliseconds limit = std::chrono::seconds(15));

  bool Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  // The base address, for the session to continue with.
  std::string ResolvedAddress() const override { return base_; }
  void Quit() override {}

 private:
  HttpClientFactory makeClient_;
  MessagePump pump_;
  std::function<bool()> applicationEnding_;
  std::string listPath_;
  std::chrono::milliseconds limit_;
  std::string base_;
};

}  // namespace tolvane::net
