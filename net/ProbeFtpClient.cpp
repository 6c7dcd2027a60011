/*
 * Logs in to an FTP server over the link's control connection, in fixed order: resolve, connect,
 * greeting, USER, PASS. Each step starts an operation and then waits in Wait, which pumps messages
 * until the step is done or the call's deadline passes. The connection and the reply bookkeeping
 * live in the link's state, where a session can go on with them, and its holder field decides
 * whether the probe may still close them. Timeouts and FTP errors end as a false result from
 * Connect and are swallowed by Quit.
 */
#include "net/ProbeFtpClient.h"

#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/FtpControl.h"
#include "net/FtpLinkState.h"
#include "net/FtpWait.h"
#include "net/HostLookup.h"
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
    if (Ending() || user.empty()) return false;
    // From here on Fail and Quit may close the connection.
    s_.holder = Holder::kProbe;
    // One deadline for all the steps: with a limit of 15 s, a lookup that takes 6 s leaves 9 s for
    // the connection and the login.
    deadline_ = WaitClock::now() + limit_;
    try {
      asio::ip::address_v4 address = Resolve(host);
      // Stored before the connection is tried, so the address stays known when the login fails.
      resolved_ = address.to_string();
      OpenControl(asio::ip::tcp::endpoint(address, port_));
      owed_.CommandSent();  // the greeting answers the connection
      if (Final().code != 220) return Fail();
      FtpReply reply = Command("USER " + user);
      // 230 means the name alone was enough, and PASS is not sent. A 331 with no password to give
      // fails without sending one.
      if (reply.code == 230) return true;
      if (reply.code != 331 || password.empty()) return Fail();
      reply = Command("PASS " + password);
      // 332 asks for an account, and there is none to give.
      if (reply.code != 230) return Fail();
      return true;
    } catch (const GiveUp&) {
      return Fail();
    } catch (const FtpError&) {
      return Fail();
    }
  }

  std::string ResolvedAddress() const { return resolved_; }

  // Once the session has taken the connection over, it is not the probe's to end.
  void Quit() {
    if (s_.holder != Holder::kProbe || !control_.IsOpen()) return;
    // A fresh deadline, since the one from Connect may have passed long ago and would cut the wait
    // for the answer short.
    deadline_ = WaitClock::now() + limit_;
    try {
      if (!Ending()) {
        Command("QUIT");  // 221 expected; the answer changes nothing
      }
    } catch (const GiveUp&) {
    } catch (const FtpError&) {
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

  // A dotted address is taken as it is; a name is looked up (IPv4).
  asio::ip::address_v4 Resolve(const std::string& host) {
    // With an error code, text that is no dotted address does not throw but leads on to the
    // lookup.
    asio::error_code ec;
    asio::ip::address_v4 address = asio::ip::make_address_v4(host, ec);
    if (!ec) return address;
    lookup_.Start(host);
    Wait([&] { return lookup_.Done(); });
    // Error and address are copied out before Drop, and the error is thrown after it, so a failed
    // lookup is dropped too.
    std::string error = lookup_.Error();
    address = lookup_.Address();
    lookup_.Drop();
    if (!error.empty()) throw FtpError("cannot resolve " + host + ": " + error);
    return address;
  }

  void OpenControl(const asio::ip::tcp::endpoint& endpoint) {
    control_.StartConnect(endpoint);
    Wait([&] { return control_.ConnectDone(); });
    // ConnectDone does not mean connected: the error is tested before the control connection is
    // marked as opened.
    if (control_.ConnectError())
      throw FtpError("cannot connect: " + control_.ConnectError().message());
    control_.Opened();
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

  // Must stay the first member: the references below are bound into its state, in declaration
  // order.
  FtpLink link_;
  FtpLink::State& s_ = link_.state();
  asio::io_context& io_ = s_.io;
  HostLookup& lookup_ = s_.lookup;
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
