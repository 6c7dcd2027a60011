#pragma once
// What the run may ask of the choice between the web server and the FTP server:
// to try the settings' web address first, and why that server was not taken. The
// web transport's own rules (which addresses it takes, plain http only for builds
// whose release signatures protect what they install) live behind it.

#include <string>

namespace tolvane::net {

class ServerChoice {
 public:
  virtual ~ServerChoice() = default;
  // Offers `url` (the settings' UpdateUrl) as the server to try first. A build
  // with release keys may take a plain http address, and goes on to the FTP
  // server when the web server fails; a build without them does so only when
  // `ftpAfterWeb` (its settings' choice) says so, since a failure anyone on the
  // line can cause would otherwise send the login in clear and take what plain
  // FTP serves. The result is the log line saying what was decided; empty when
  // there was nothing to decide (no address, or a build without the web transport).
  virtual std::string OfferWebServer(const std::string& url, bool releaseKeys,
                                     bool ftpAfterWeb) = 0;
  // Why the web server was not taken on the last probe; empty when it was, or
  // when none was tried.
  virtual std::string WebFailure() const = 0;
};

}  // namespace tolvane::net
