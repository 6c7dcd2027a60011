#pragma once
// The services of one update run of the native build against real FTP servers
// (and, through WebServices, the web server a settings' UpdateUrl names first, as
// the program builds them), with the stand-ins for the window, the shell, the
// clock, the locale and the code check: what the native benches run end to end.
// Native builds only.

#include <memory>
#include <string>

#include "net/BlockingFtpClient.h"
#include "net/HttpProbe.h"
#include "net/HttpSession.h"
#include "net/ProbeFtpClient.h"
#include "net/TransportChoice.h"
#include "platform/curl/CurlHttpClient.h"
#include "platform/openssl/OpenSslReleaseSignature.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeCodeTrust.h"
#include "testkit/FakeShell.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "update/Places.h"
#include "update/RunServices.h"

namespace tolvane::bench {

struct NativeRun {
  explicit NativeRun(platform::LocalDate today) : clock(today) {}

  update::RunServices Services(platform::FileSystem& disk) {
    return update::RunServices{disk, locale, clock, shell, host, session, probe, trust, keys};
  }
  // The web server first when the settings name an UpdateUrl, then FTP.
  update::RunServices WebServices(platform::FileSystem& disk) {
    return update::RunServices{
        disk,  locale, clock,      shell, host, transports.session(), transports.probe(),
        trust, keys,   &transports};
  }

  testing::FakeWindowHost host;
  testing::FakeShell shell;
  testing::FixedClock clock;
  testing::AsciiLocale locale;
  testing::FakeCodeTrust trust;
  const platform::OpenSslReleaseSignature keys{{}};
  net::FtpLink link;
  net::BlockingFtpClient session{link, [this] { host.ProcessMessages(); }};
  net::ProbeFtpClient probe{link, [this] { host.ProcessMessages(); },
                            [this] { return host.ApplicationTerminated(); }};
  net::HttpSession webSession{[](const platform::HttpWaits& waits) {
                                return std::make_unique<platform::CurlHttpClient>(waits);
                              },
                              [this] { host.ProcessMessages(); },
                              [this] { return host.ApplicationTerminated(); }};
  net::HttpProbe webProbe{
      webSession, std::string(update::kServerProductFolder) + "/" + update::kServerUpgradeList};
  net::TransportChoice transports{probe, session, &webProbe, &webSession};
};

}  // namespace tolvane::bench
