#include "net/TransportChoice.h"

#include <optional>

#include "net/WebAddress.h"

namespace tolvane::net {

std::string TransportChoice::OfferWebServer(const std::string& url, bool releaseKeys,
                                            bool ftpAfterWeb) {
  if (url.empty() || !HasWeb()) return "";
  // The web session's own reading of the address: scheme and host, no user in it.
  // A login in the address would go wherever the address goes, and into the log.
  if (url.find('@') != std::string::npos) {
    return "web server address not used: it holds a user name or password";
  }
  const std::optional<std::string> origin = OriginOf(url);
  if (!origin) return "web server " + url + " not used: not an http or https address";
  // Plain http carries nothing a build without release keys could check.
  if (origin->rfind("http://", 0) == 0 && !releaseKeys) {
    return "web server " + url + " not used: plain http needs a build with release keys";
  }
  if (releaseKeys || ftpAfterWeb) {
    UseWeb(url, true);
    return "web server " + url + " tried first";
  }
  UseWeb(url, false);
  return "web server " + url +
         " tried first, and alone: a build without release keys does not fall back to FTP";
}

TransportChoice::TransportChoice(ServerProbe& ftpProbe, ServerSession& ftpSession,
                                 HttpProbe* webProbe, HttpSession* webSession)
    : ftpProbe_(ftpProbe), ftpSession_(ftpSession), webProbe_(webProbe), webSession_(webSession) {}

bool TransportChoice::Probe::Connect(const std::string& host, const std::string& user,
                                     const std::string& password) {
  TransportChoice& c = choice_;
  const auto start = std::chrono::steady_clock::now();
  c.onWeb_ = false;
  c.webTried_ = c.HasWeb() && !c.webUrl_.empty();
  if (c.webTried_) {
    c.webProbe_->LimitTo(host.empty() ? kProbeBudget : kWebProbeShare);
    if (c.webProbe_->Connect(c.webUrl_, user, password)) {
      c.onWeb_ = true;
      return true;
    }
    if (!c.ftpAfterWeb_) return false;
  }
  if (host.empty()) return false;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  c.ftpProbe_.LimitTo(spent < kProbeBudget ? kProbeBudget - spent : std::chrono::milliseconds(0));
  return c.ftpProbe_.Connect(host, user, password);
}

std::string TransportChoice::Probe::ResolvedAddress() const {
  const TransportChoice& c = choice_;
  return c.onWeb_ ? c.webProbe_->ResolvedAddress() : c.ftpProbe_.ResolvedAddress();
}

void TransportChoice::Probe::Quit() {
  // After a failed web probe this reaches the FTP probe; the web probe has already ended its own
  // session.
  TransportChoice& c = choice_;
  (c.onWeb_ ? *c.webProbe_ : c.ftpProbe_).Quit();
}

void TransportChoice::Session::Connect(const std::string& host, const std::string& user,
                                       const std::string& password) {
  Chosen().Connect(host, user, password);
}

void TransportChoice::Session::Get(const std::string& source, DataSink& destination) {
  ServerSession& chosen = Chosen();
  chosen.events = events;
  chosen.Get(source, destination);
}

bool TransportChoice::Session::GetFrom(const std::string& source, DataSink& destination,
                                       std::int64_t offset) {
  ServerSession& chosen = Chosen();
  chosen.events = events;
  return chosen.GetFrom(source, destination, offset);
}

}  // namespace tolvane::net
