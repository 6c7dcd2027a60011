/*
 * Puts one probe and one session in front of two transports and routes their calls by onWeb_,
 * which the probe's Connect sets. The probe has to run first: until a web probe passes, the
 * session's calls go to FTP.
 */
#include "net/TransportChoice.h"

namespace tolvane::net {

TransportChoice::TransportChoice(FtpProbe& ftpProbe, FtpSession& ftpSession, HttpProbe* webProbe,
                                 HttpSession* webSession)
    : ftpProbe_(ftpProbe), ftpSession_(ftpSession), webProbe_(webProbe), webSession_(webSession) {}

bool TransportChoice::Probe::Connect(const std::string& host, const std::string& user,
                                     const std::string& password) {
  TransportChoice& c = choice_;
  const auto start = std::chrono::steady_clock::now();
  // Reset before trying, so a failure of both leaves FTP chosen.
  c.onWeb_ = false;
  c.webTried_ = c.HasWeb() && !c.webUrl_.empty();
  if (c.webTried_) {
    c.webProbe_->LimitTo(host.empty() ? kProbeBudget : kWebProbeShare);
    if (c.webProbe_->Connect(c.webUrl_, user, password)) {
      c.onWeb_ = true;
      return true;
    }
  }
  if (host.empty()) return false;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // A web probe that fails after 4 s leaves FTP 11 s; one that overran the whole budget leaves 0,
  // not a negative limit.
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
  FtpSession& chosen = Chosen();
  // Callers set their events on this object, so they are copied to the chosen session before each
  // transfer.
  chosen.events = events;
  chosen.Get(source, destination);
}

bool TransportChoice::Session::GetFrom(const std::string& source, DataSink& destination,
                                       std::int64_t offset) {
  FtpSession& chosen = Chosen();
  chosen.events = events;
  return chosen.GetFrom(source, destination, offset);
}

}  // namespace tolvane::net
