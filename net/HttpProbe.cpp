#include "net/HttpProbe.h"

#include <algorithm>
#include <utility>

namespace tolvane::net {

HttpProbe::HttpProbe(HttpClientFactory makeClient, MessagePump pump,
                     std::function<bool()> applicationEnding, std::string listPath,
                     std::chrono::milliseconds limit)
    : makeClient_(std::move(makeClient)),
      pump_(std::move(pump)),
      applicationEnding_(std::move(applicationEnding)),
      listPath_(std::move(listPath)),
      limit_(limit) {}

bool HttpProbe::Connect(const std::string& host, const std::string& user,
                        const std::string& password) {
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  auto timeUp = [this, deadline] {
    return (applicationEnding_ && applicationEnding_()) ||
           std::chrono::steady_clock::now() >= deadline;
  };
  // One session does the work, with its redirect and login rules; its waits end
  // at the probe's limit.
  HttpSession session(
      [this, &timeUp](const platform::HttpWaits& waits) {
        platform::HttpWaits bounded = waits;
        bounded.connect = std::min(bounded.connect, limit_);
        bounded.idle = std::min(bounded.idle, limit_);
        const auto inner = waits.giveUp;
        bounded.giveUp = [inner, &timeUp] { return (inner && inner()) || timeUp(); };
        return makeClient_(bounded);
      },
      pump_, applicationEnding_);
  try {
    session.Connect(host, user, password);
    session.Size(listPath_);
    const int status = session.LastStatus();
    if (status != 404 && (status < 200 || status > 299)) return false;
    base_ = host;
    return true;
  } catch (const FtpError&) {
    return false;
  }
}

}  // namespace tolvane::net
