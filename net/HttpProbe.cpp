/*
 * Tests the web server by asking for the list's size through the run's session, which stays
 * connected on success and is quit on failure.
 */
#include "net/HttpProbe.h"

#include <utility>

namespace tolvane::net {

HttpProbe::HttpProbe(HttpSession& session, std::string listPath, std::chrono::milliseconds limit)
    : session_(session), listPath_(std::move(listPath)), limit_(limit) {}

bool HttpProbe::Connect(const std::string& host, const std::string& user,
                        const std::string& password) {
  failure_.clear();
  base_.clear();
  try {
    session_.Connect(host, user, password);
    session_.EndWaitsAt(std::chrono::steady_clock::now() + limit_);
    session_.Size(listPath_);
    session_.EndWaitsAt(std::nullopt);
  } catch (const ServerError& e) {
    // Lifted on failure too, or the old bound would cut short later requests on this session.
    session_.EndWaitsAt(std::nullopt);
    session_.Quit();
    failure_ = e.what();
    return false;
  }
  // Size() returns -1 for a 401 rather than throwing, so a refusal shows only here.
  const int status = session_.LastStatus();
  if (status != 404 && (status < 200 || status > 299)) {
    session_.Quit();
    failure_ = "HEAD of the list answered " + std::to_string(status);
    return false;
  }
  base_ = host;
  return true;
}

void HttpProbe::Quit() { session_.Quit(); }

}  // namespace tolvane::net
