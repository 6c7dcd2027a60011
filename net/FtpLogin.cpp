#include "net/FtpLogin.h"

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "net/ReleaseServer.h"
#include "net/FtpLinkState.h"
#include "net/ReplyReader.h"

namespace tolvane::net {
namespace {

class Login {
 public:
  Login(FtpLink::State& link, const LoginRequest& request, const LoginWaits& waits)
      : link_(link), r_(request), waits_(waits) {}

  void Run(std::string& address) {
    if (Refused(r_.user)) throw ServerError("no user name to log in with");
    const asio::ip::address_v4 v4 = Resolve();
    address = v4.to_string();
    Open(asio::ip::tcp::endpoint(v4, r_.port));
    link_.owed.CommandSent();  // the greeting answers the connection
    FtpReply reply = Final();
    if (reply.code != 220)
      throw ServerError("the server refused the connection: " + reply.Summary());
    reply = Command("USER " + r_.user);
    if (reply.code == 230) return;
    if (reply.code != 331) throw ServerError("login refused: " + reply.Summary());
    if (Refused(r_.password))
      throw ServerError("the server asks for a password, and none is given");
    reply = Command("PASS " + r_.password);
    // 332 asks for an account (ACCT). None is configured, so the login ends
    // here without sending ACCT: the probe, which takes 332 as the step to ACCT,
    // and the session, which takes only 230, end the same way.
    if (reply.code == 332)
      throw ServerError("the server asks for an account, and none is configured: " +
                        reply.Summary());
    if (reply.code != 230) throw ServerError("login refused: " + reply.Summary());
  }

 private:
  bool Refused(const std::string& credential) const {
    return credential.empty() && r_.empty == EmptyCredentials::kRefused;
  }

  // Only IPv4 is taken: a dotted address as it is, a name by its first IPv4
  // address. The probe reports the address it connected to in dotted IPv4, and
  // the session of a run goes on over the probe's connection.
  asio::ip::address_v4 Resolve() {
    const std::string failing = "cannot resolve " + r_.host;
    asio::error_code ec;
    const asio::ip::address given = asio::ip::make_address(r_.host, ec);
    if (!ec) {
      if (given.is_v4()) return given.to_v4();
      throw ServerError(failing + ": only IPv4 addresses are taken");
    }
    link_.lookup.Start(r_.host);
    waits_.connect([&] { return link_.lookup.Done(); }, failing);
    const std::string error = link_.lookup.Error();
    const asio::ip::address_v4 address = link_.lookup.Address();
    link_.lookup.Drop();
    if (!error.empty()) throw ServerError(failing + ": " + error);
    return address;
  }

  void Open(const asio::ip::tcp::endpoint& endpoint) {
    const std::string failing = "cannot connect to " + r_.host;
    FtpControl& control = link_.control;
    control.StartConnect(endpoint);
    waits_.connect([&] { return control.ConnectDone(); }, failing);
    if (control.ConnectError())
      throw ServerError(failing + ": " + control.ConnectError().message());
    control.Opened();
    if (control.Broken()) throw ServerError(control.Failure());
  }

  // A fresh connection owes nothing to earlier commands: a command's reply is
  // the next final one.
  FtpReply Command(const std::string& line) {
    link_.control.Send(line);
    link_.owed.CommandSent();
    return Final();
  }

  FtpReply Final() { return NextFinalReply(link_.control, link_.owed, waits_.reply); }

  FtpLink::State& link_;
  const LoginRequest& r_;
  const LoginWaits& waits_;
};

}  // namespace

void LogIn(FtpLink::State& link, const LoginRequest& request, const LoginWaits& waits,
           std::string& address) {
  Login(link, request, waits).Run(address);
}

}  // namespace tolvane::net
