// The probe against a scripted server, and the one login of a run: the session
// goes on over the connection the probe logged in on.

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

using std::chrono::milliseconds;

// ---- the probe ----

class ScriptedProbe : public ::testing::Test {
 protected:
  // The fixture's members are used by the callbacks of the probes built in the tests, which
  // capture this; the probe must not outlive the fixture.
  std::string address = ScriptedAddress();
  int pumps = 0;
  bool ending = false;
  // Looked up at each pump, so a test may set it before or after MakeProbe. An empty function is
  // skipped.
  std::function<void()> onPump;
  milliseconds limit{15000};
  // Builds a probe that counts its pumps, runs onPump and asks ending whether to stop. Set limit
  // before the call, as it is handed over here.
  ProbeFtpClient MakeProbe() {
    return ProbeFtpClient(
        [this] {
          ++pumps;
          if (onPump) onPump();
        },
        [this] { return ending; }, limit);
  }
};

// The product's own limit, 15 s: the one test that waits it out.
TEST_F(ScriptedProbe, GivesUpAfterItsTimeLimit) {
  ScriptedServer server(address, [](Peer& p) { p.WaitClosed(); });  // never greets
  // Built without a limit argument, unlike MakeProbe, so that the default is what gets measured.
  ProbeFtpClient probe([this] { ++pumps; }, [] { return false; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe.Connect(address, "tolvane", "secret"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(15000));
  EXPECT_LT(waited, milliseconds(30000)) << "it gives up, it does not hang";
  // 15000 / 50 / 2 = 150: a pump every 50 ms would give 300, and half of that is enough on a
  // loaded machine.
  EXPECT_GT(pumps, 15000 / 50 / 2) << "the window is served all along";
  server.Finish();  // the probe closed the connection
}

TEST_F(ScriptedProbe, GivesUpWhenTheApplicationEnds) {
  ScriptedServer server(address, [](Peer& p) { p.WaitClosed(); });  // never greets
  onPump = [this] {
    // The third pump asks for the end. The count must then stay at exactly 3, so the probe has to
    // look at ending before it pumps again.
    if (pumps == 3) ending = true;
  };
  ProbeFtpClient probe = MakeProbe();
  EXPECT_FALSE(probe.Connect(address, "tolvane", "secret"));
  EXPECT_EQ(pumps, 3);
  server.Finish();
  // ending is still true, so this call must return without a single pump. The script has ended by
  // now and nobody would answer.
  EXPECT_FALSE(probe.Connect(address, "tolvane", "secret"));  // at once, without connecting
  EXPECT_EQ(pumps, 3);
}

// A host name is resolved; the address is known even when nobody answers there.
TEST_F(ScriptedProbe, ResolvesAHostName) {
  ProbeFtpClient probe([] {}, [] { return false; }, milliseconds(5000), 1);
  EXPECT_FALSE(probe.Connect("localhost", "tolvane", "secret"));
  EXPECT_EQ(probe.ResolvedAddress(), "127.0.0.1");
}

// ---- one login a run: the session continues on the probe's connection ----

class OneLogin : public ScriptedProbe {
 protected:
  // Shared by the probe and the session, and declared before them because both are constructed
  // from it; it is also destroyed after them.
  FtpLink link;
  ProbeFtpClient probe{link, [this] { ++pumps; }, [] { return false; }};
  BlockingFtpClient session{link, [this] { ++pumps; }};
};

TEST_F(OneLogin, SessionGoesOnWhereTheProbeLoggedIn) {
  // One connection, one greeting, one login: the server takes one connection only.
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("CWD");
    p.Send("250 ok\r\n");
    p.Expect("QUIT");
    p.Send("221 Goodbye\r\n");
    p.WaitClosed();
  });
  // ASSERT and not EXPECT: without a logged-in probe there is nothing for the session to take
  // over, and the steps below would mean nothing.
  ASSERT_TRUE(probe.Connect(address, "tolvane", "secret"));
  EXPECT_FALSE(session.Connected()) << "the connection is still the probe's";
  EXPECT_THROW(session.ChangeDir("/Tessaline"), ServerError);
  // If this sent a QUIT, the script's Expect("CWD") would fail on it. The same holds for the
  // probe's Quit after the handover.
  session.Quit();  // leaves the probe's connection alone
  session.ContinueLogin();
  probe.Quit();  // no longer the probe's to end
  EXPECT_TRUE(session.Connected());
  session.ChangeDir("/Tessaline");
  session.Quit();
  server.Finish();
  // Read after Finish, when the list is complete. USER and PASS appearing once is the proof that
  // the session did not log in again.
  EXPECT_EQ(server.Commands(),
            (Commands{"USER tolvane", "PASS secret", "TYPE I", "SYST", "CWD /Tessaline", "QUIT"}));
}

struct ContinueCase {
  const char* name;
  ScriptedServer::Script script;
  // Ends the probe's connection before the session can take it over, which leaves nothing to
  // continue.
  bool probeQuitsFirst;
};

class ContinueRefused : public OneLogin, public ::testing::WithParamInterface<ContinueCase> {};

// ContinueLogin throws and leaves no connection open.
TEST_P(ContinueRefused, Throws) {
  ScriptedServer server(address, GetParam().script);
  // The result is kept and not checked, because the cases differ: the 530 makes it false, the
  // other two log in.
  const bool probed = probe.Connect(address, "tolvane", "secret");
  if (GetParam().probeQuitsFirst) probe.Quit();
  EXPECT_THROW(session.ContinueLogin(), ServerError);
  EXPECT_FALSE(session.Connected());
  // In the binary_type_refused case the session has already closed the connection, so this Quit
  // must cope with a link that is no longer open.
  if (probed) probe.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(Scripted, ContinueRefused,
                         ::testing::Values(ContinueCase{"probe_refused",
                                                        [](Peer& p) {
                                                          p.Send("220 ready\r\n");
                                                          p.Expect("USER");
                                                          // The login fails in the probe, so ContinueLogin
                                                          // finds no logged-in connection.
                                                          p.Send("530 Not here\r\n");
                                                          p.WaitClosed();
                                                        },
                                                        false},
                                           ContinueCase{"probe_quit",
                                                        [](Peer& p) {
                                                          p.Send("220 ready\r\n");
                                                          p.Expect("USER");
                                                          p.Send("230 Logged in\r\n");
                                                          p.Expect("QUIT");
                                                          p.Send("221 Goodbye\r\n");
                                                          p.WaitClosed();
                                                        },
                                                        true},
                                           ContinueCase{"binary_type_refused",
                                                        [](Peer& p) {
                                                          p.Send("220 ready\r\n");
                                                          p.Expect("USER");
                                                          p.Send("230 Logged in\r\n");
                                                          p.Expect("TYPE I");
                                                          // The probe succeeded before this. The refusal hits
                                                          // ContinueLogin, which must then close the
                                                          // connection, or WaitClosed would time out.
                                                          p.Send("504 Not that type\r\n");
                                                          p.WaitClosed();
                                                        },
                                                        false}),
                         CaseName<ContinueCase>);

}  // namespace
}  // namespace tolvane::net::test
