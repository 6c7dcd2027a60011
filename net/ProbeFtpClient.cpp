#include "net/ProbeFtpClient.h"

#include <utility>

#include <asio/io_context.hpp>

#include "net/FtpControl.h"
#include "net/FtpLinkState.h"
#include "net/FtpLogin.h"
#include "net/FtpWait.h"
#include "net/OwedReplies.h"
#include "net/ReplyReader.h"

namespace tolvane::net {
namespace {

// A call ran out of time, or the application is ending.
struct GiveUp {};

}  // namespace

class ProbeFtpClient::Impl {
 public:
  Impl(FtpLink link, MessagePump pump, std::function<bool()> applicationEnding,
       std::chrono::milliseconds limit, std::uint16_t port)
      : link_(std::move(link)),
        pump_(std::move(pump)),
        ending_(std::move(applicationEnding)),
        limit_(limit),
        port_(port) {}

  // Close tests the holder, so a connection the session has taken over survives the probe.
  ~Impl() { Close(); }

  // Counts from the next Connect or Quit; a deadline already set stays.
  void LimitTo(std::chrono::milliseconds limit) { limit_ = limit; }

  // A new probe starts the link over, whoever held its connection.
  bool Connect(const std::string& host, const std::string& user, const std::string& password) {
    s_.Close();
    resolved_.clear();
    if (Ending()) return false;
    s_.holder = Holder::kProbe;
    deadline_ = WaitClock::now() + limit_;
    try {
      // One bound for every step: a step cut short gives up the whole login.
      const auto wait = [this](const std::function<bool()>& done) { Wait(done); };
      const LoginWaits waits{
          [wait](const std::function<bool()>& done, const std::string&) { wait(done); }, wait};
      LogIn(s_, LoginRequest{host, port_, user, password, EmptyCredentials::kRefused}, waits,
            resolved_);
      return true;
    } catch (const GiveUp&) {
      return Fail();
    } catch (const ServerError&) {
      return Fail();
    }
  }

  std::string ResolvedAddress() const { return resolved_; }

  // Once the session has taken the connection over, it is not the probe's to end.
  void Quit() {
    if (s_.holder != Holder::kProbe || !control_.IsOpen()) return;
    deadline_ = WaitClock::now() + limit_;
    try {
      if (!Ending()) {
        Command("QUIT");  // 221 expected; the answer changes nothing
      }
    } catch (const GiveUp&) {
    } catch (const ServerError&) {
    }
    Close();
  }

 private:
  bool Ending() const { return ending_ && ending_(); }

  bool Fail() {
    Close();
    return false;
  }

  void Close() {
    if (s_.holder == Holder::kProbe) s_.Close();
  }

  // Waits with the pump; gives up at the deadline or when the application ends.
  void Wait(const std::function<bool()>& done) {
    // GiveUp is not an FtpError, so whoever waits through here has to catch both, as Connect and
    // Quit do.
    if (PumpUntil(io_, pump_, s_.lastPump, done, deadline_, [this] { return Ending(); }) !=
        WaitResult::Done)
      throw GiveUp{};
  }

  // Sends a command and returns its final reply.
  FtpReply Command(const std::string& line) {
    control_.Send(line);
    // Marks the answer as awaited until its final reply arrives. Once Final has returned, the
    // session that continues on this link finds the command settled.
    owed_.CommandSent();
    return Final();
  }

  FtpReply Final() {
    return NextFinalReply(control_, owed_,
                          [this](const std::function<bool()>& done) { Wait(done); });
  }

  using Holder = FtpLink::State::Holder;

  FtpLink link_;
  FtpLink::State& s_ = link_.state();
  asio::io_context& io_ = s_.io;
  FtpControl& control_ = s_.control;
  OwedReplies& owed_ = s_.owed;
  MessagePump pump_;
  std::function<bool()> ending_;
  std::chrono::milliseconds limit_;
  std::uint16_t port_;
  WaitClock::time_point deadline_{};
  std::string resolved_;
};

ProbeFtpClient::ProbeFtpClient(FtpLink link, MessagePump pump,
                               std::function<bool()> applicationEnding,
                               std::chrono::milliseconds limit, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(link), std::move(pump), std::move(applicationEnding),
                                   limit, port)) {}

ProbeFtpClient::ProbeFtpClient(MessagePump pump, std::function<bool()> applicationEnding,
                               std::chrono::milliseconds limit, std::uint16_t port)
    : ProbeFtpClient(FtpLink(), std::move(pump), std::move(applicationEnding), limit, port) {}

void ProbeFtpClient::LimitTo(std::chrono::milliseconds limit) { impl_->LimitTo(limit); }

// Defaulted here, where Impl is complete, as unique_ptr needs for deleting it.
ProbeFtpClient::~ProbeFtpClient() = default;

bool ProbeFtpClient::Connect(const std::string& host, const std::string& user,
                             const std::string& password) {
  return impl_->Connect(host, user, password);
}

std::string ProbeFtpClient::ResolvedAddress() const { return impl_->ResolvedAddress(); }

void ProbeFtpClient::Quit() { impl_->Quit(); }

}  // namespace tolvane::net
