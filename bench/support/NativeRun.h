#pragma once
// The services of one update run of the native build against real FTP servers,
// with the stand-ins for the window, the shell, the clock, the locale and the code
// check: what the native benches run end to end. Native builds only.

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "platform/openssl/OpenSslReleaseSignature.h"
#include "tests/support/AsciiLocale.h"
#include "tests/support/FakeCodeTrust.h"
#include "tests/support/FakeShell.h"
#include "tests/support/FakeWindowHost.h"
#include "tests/support/FixedClock.h"
#include "update/RunServices.h"

namespace tolvane::bench {

struct NativeRun {
  explicit NativeRun(platform::LocalDate today) : clock(today) {}

  update::RunServices Services(platform::FileSystem& disk) {
    return update::RunServices{disk, locale, clock, shell, host, session, probe, trust, keys};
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
};

}  // namespace tolvane::bench
