#include "net/ProbeFtpClient.h"

#include <utility>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/FtpControl.h"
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
  Impl(MessagePump pump, std::function<bool()> applicationEnding, std::chrono::milliseconds limit,
       std::uint16_t port)
      : pump_(std::move(pump)), ending_(std::move(applicationEnding)), limit_(limit), port_(port) {}

  ~Impl() { Close(); }

  void LimitTo(std::chrono::milliseconds limit) { limit_ = limit; }

  bool Connect(const std::string& host, const std::string& user, const std::string& password) {
    Close();
    resolved_.clear();
    if (Ending() || user.empty()) return false;
    deadline_ = WaitClock::now() + limit_;
    try {
      asio::ip::address_v4 address = Resolve(host);
      resolved_ = address.to_string();
      OpenControl(asio::ip::tcp::endpoint(address, port_));
      owed_.CommandSent();  // the greeting answers the connection
      if (Final().code != 220) return Fail();
      FtpReply reply = Command("USER " + user);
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

  void Quit() {
    if (!control_.IsOpen()) return;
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
    lookup_.Drop();
    control_.Close();
    owed_.Reset();
  }

  // Waits with the pump; gives up at the deadline or when the application ends.
  void Wait(const std::function<bool()>& done) {
    if (PumpUntil(io_, pump_, lastPump_, done, deadline_, [this] { return Ending(); }) !=
        WaitResult::Done)
      throw GiveUp{};
  }

  // A dotted address is taken as it is; a name is looked up (IPv4).
  asio::ip::address_v4 Resolve(const std::string& host) {
    asio::error_code ec;
    asio::ip::address_v4 address = asio::ip::make_address_v4(host, ec);
    if (!ec) return address;
    lookup_.Start(host);
    Wait([&] { return lookup_.Done(); });
    std::string error = lookup_.Error();
    address = lookup_.Address();
    lookup_.Drop();
    if (!error.empty()) throw FtpError("cannot resolve " + host + ": " + error);
    return address;
  }

  void OpenControl(const asio::ip::tcp::endpoint& endpoint) {
    control_.StartConnect(endpoint);
    Wait([&] { return control_.ConnectDone(); });
    if (control_.ConnectError())
      throw FtpError("cannot connect: " + control_.ConnectError().message());
    control_.Opened();
  }

  // Sends a command and returns its final reply.
  FtpReply Command(const std::string& line) {
    control_.Send(line);
    owed_.CommandSent();
    return Final();
  }

  FtpReply Final() {
    return NextFinalReply(control_, owed_,
                          [this](const std::function<bool()>& done) { Wait(done); });
  }

  MessagePump pump_;
  std::function<bool()> ending_;
  std::chrono::milliseconds limit_;
  std::uint16_t port_;
  asio::io_context io_{1};
  HostLookup lookup_{io_};
  FtpControl control_{io_};
  OwedReplies owed_;
  WaitClock::time_point deadline_{};
  WaitClock::time_point lastPump_ = WaitClock::now();
  std::string resolved_;
};

ProbeFtpClient::ProbeFtpClient(MessagePump pump, std::function<bool()> applicationEnding,
                               std::chrono::milliseconds limit, std::uint16_t port)
    : impl_(std::make_unique<Impl>(std::move(pump), std::move(applicationEnding), limit, port)) {}

void ProbeFtpClient::LimitTo(std::chrono::milliseconds limit) { impl_->LimitTo(limit); }

ProbeFtpClient::~ProbeFtpClient() = default;

bool ProbeFtpClient::Connect(const std::string& host, const std::string& user,
                             const std::string& password) {
  return impl_->Connect(host, user, password);
}

std::string ProbeFtpClient::ResolvedAddress() const { return impl_->ResolvedAddress(); }

void ProbeFtpClient::Quit() { impl_->Quit(); }

}  // namespace tolvane::net
