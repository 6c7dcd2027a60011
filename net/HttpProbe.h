#pragma once
// The probe over HTTP(S): a HEAD of the upgrade list below the base address,
// through the run's own web session, within the probe's time limit. It passes when
// the server answers and takes the login: a 2xx, or 404 (no list: the run finds
// that out as over FTP). 401 and 403 are a refused login; no answer, a redirect out
// of the origin or another status fail. Once it has passed, the session goes on as
// the run's, on the same kept-alive connection.

#include <chrono>
#include <string>

#include "net/ReleaseServer.h"
#include "net/HttpSession.h"

namespace tolvane::net {

class HttpProbe final : public ServerProbe {
 public:
  HttpProbe(HttpSession& session, std::string listPath,
            std::chrono::milliseconds limit = std::chrono::seconds(15));

  bool Connect(const std::string& host, const std::string& user,
               const std::string& password) override;
  // The base address the session continues on.
  std::string ResolvedAddress() const override { return base_; }
  void LimitTo(std::chrono::milliseconds limit) override { limit_ = limit; }
  // Ends the session unless the run has taken it over.
  void Quit() override;
  // Why the last Connect failed (no answer, a certificate, a status), for the log.
  const std::string& Failure() const { return failure_; }

 private:
  HttpSession& session_;
  std::string listPath_;
  std::chrono::milliseconds limit_;
  std::string base_;
  std::string failure_;
};

}  // namespace tolvane::net
