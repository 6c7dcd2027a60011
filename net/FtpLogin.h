#pragma once
// The one FTP login both clients run, the probe and the session's own Connect:
// the address (IPv4 only), the TCP connect, greeting 220, USER 230 or 331, PASS
// after 331 and its 230. Each client brings its own waits: the probe's bound
// covers the whole call, the session's the lookup and the connect, then its idle
// bound.

#include <cstdint>
#include <functional>
#include <string>

#include "net/FtpLink.h"

namespace tolvane::net {

// The one way the two clients' logins differ: an empty user name, or an empty
// password when the server asks for one (331). The probe refuses it without
// sending anything, and a run logs in through the probe, so kRefused is how a
// run logs in. The session's own login sends what it was given; in a run it is
// only ever given what the probe let through.
enum class EmptyCredentials {
  kRefused,  // the probe, and so a run
  kSent,     // the session's own Connect
};

struct LoginWaits {
  // The name lookup and the TCP connect: returns once done() holds, else throws
  // (an ServerError that begins with `failing`, or the client's own error).
  std::function<void(const std::function<bool()>& done, const std::string& failing)> connect;
  // Each reply: returns once done() holds, else throws.
  std::function<void(const std::function<bool()>& done)> reply;
};

struct LoginRequest {
  const std::string& host;  // a dotted IPv4 address, or a name
  std::uint16_t port;
  const std::string& user;
  const std::string& password;
  EmptyCredentials empty;
};

// Connects the link's control connection and logs in on it. `address` gets the
// IPv4 address, dotted, as soon as the host is resolved, and keeps it when a
// later step fails. Throws ServerError saying which step failed, never with the
// password; the caller closes the link.
void LogIn(FtpLink::State& link, const LoginRequest& request, const LoginWaits& waits,
           std::string& address);

}  // namespace tolvane::net
