// The blocking client's login against a scripted server, for what real servers
// rarely do: replies cut up or run together, and what follows the login (TYPE I,
// SYST). The login's own steps, for both clients, are in ScriptedLoginStepsTest.cpp.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

// The commands of a full login in the order they must arrive. LogsIn erases the entry at index 1,
// PASS, for a server that asks for no password, so a change of order here must be matched there.
const Commands kLoginCommands{"USER tolvane", "PASS secret", "TYPE I", "SYST"};

// ---- login ----

struct LoginCase {
  const char* name;
  ScriptedServer::Script script;
  // False where the script answers USER with 230, so that no PASS follows. LogsIn alone reads it;
  // the failure scripts leave it at its default even when they ask for no password.
  bool asksForPassword = true;
};

class ScriptedLogin : public Scripted, public ::testing::WithParamInterface<LoginCase> {};

// The script checks the verbs as they arrive; the comparison at the end checks the whole lines,
// user name and password included.
TEST_P(ScriptedLogin, LogsIn) {
  ScriptedServer server(address, GetParam().script);
  Connect();
  EXPECT_TRUE(client.Connected());
  // Quit has to come before Finish: each script ends in WaitClosed, and Finish joins the script's
  // thread, which would otherwise wait out its step limit and fail.
  client.Quit();
  server.Finish();
  Commands expected = kLoginCommands;
  if (!GetParam().asksForPassword) expected.erase(expected.begin() + 1);
  Commands commands = server.Commands();
  // Drops whatever was recorded after the login. A list that is too short keeps its length, so 3
  // commands against 4 expected still fail the comparison.
  commands.resize(std::min(commands.size(), expected.size()));
  EXPECT_EQ(commands, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedLogin,
    ::testing::Values(LoginCase{"multi_line_greeting",
                                [](Peer& p) {
                                  // "220-" opens a multi-line reply that ends only at a line
                                  // starting with "220 ". Neither the line without a code nor
                                  // "220-more" may end it, and the end comes in a separate write.
                                  p.Send(
                                      "220-Welcome to the scripted server\r\n continuation without "
                                      "a code\r\n220-more\r\n");
                                  p.Send("220 ready\r\n");
                                  AnswerLogin(p);
                                  p.WaitClosed();
                                }},
                      LoginCase{"bytewise_replies",
                                [](Peer& p) {
                                  // Every byte is a write of its own, so code, text and line end
                                  // all reach the client in pieces. It must act on a reply only
                                  // once its last line is complete.
                                  p.SendBytewise("220-Hello\r\n220 ready\r\n");
                                  p.Expect("USER");
                                  p.SendBytewise("331 Password required\r\n");
                                  p.Expect("PASS");
                                  p.SendBytewise("230-Logged\r\n in\r\n230 fine\r\n");
                                  p.Expect("TYPE I");
                                  p.SendBytewise("200 ok\r\n");
                                  p.Expect("SYST");
                                  p.SendBytewise("215 UNIX\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"two_replies_in_one_segment",
                                [](Peer& p) {
                                  // The 331 is sent before the client has sent USER. The client
                                  // must keep the bytes left over after the 220 and take them as
                                  // the answer to USER, without waiting for more from the socket.
                                  p.Send("220 ready\r\n331 Password required\r\n");
                                  p.Expect("USER");
                                  p.Expect("PASS");
                                  p.Send("230 Logged in\r\n200 Type set\r\n");
                                  p.Expect("TYPE I");
                                  p.Expect("SYST");
                                  p.Send("215 UNIX\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{
                          "bare_line_feeds",
                          [](Peer& p) {
                            // Replies here end in a line feed without a carriage return, and the
                            // client has to take them as whole lines.
                            p.Send("220 ready\n");
                            p.Expect("USER");
                            p.Send("331 Password required\n");
                            p.Expect("PASS");
                            p.Send("230 Logged in\n");
                            p.Expect("TYPE I");
                            p.Send("200 ok\n");
                            p.Expect("SYST");
                            p.Send(
                                "500 SYST not understood\n");  // accepted: its answer is not used
                            p.WaitClosed();
                          }},
                      LoginCase{"user_alone_logs_in",
                                [](Peer& p) {
                                  // The 120 is a preliminary reply. The client must go on waiting
                                  // for the 220 and not send USER or give up on the first code.
                                  p.Send("120 Ready in a moment\r\n220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("230 No password needed\r\n");
                                  p.Expect("TYPE I");
                                  p.Send("200 ok\r\n");
                                  p.Expect("SYST");
                                  p.Send("200 whatever\r\n");
                                  p.WaitClosed();
                                },
                                false}),
    CaseName<LoginCase>);

class ScriptedLoginFailure : public Scripted, public ::testing::WithParamInterface<LoginCase> {};

// Each script ends waiting for the close: the client must have closed the
// connection when Connect raises.
TEST_P(ScriptedLoginFailure, RaisesAndCloses) {
  ScriptedServer server(address, GetParam().script);
  EXPECT_THROW(Connect(), ServerError);
  EXPECT_FALSE(client.Connected());
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedLoginFailure,
    ::testing::Values(LoginCase{"binary_type_refused",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("230 ok\r\n");
                                  p.Expect("TYPE I");
                                  p.Send("504 Not implemented for that parameter\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"syst_answer_not_accepted",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("230 ok\r\n");
                                  p.Expect("TYPE I");
                                  p.Send("200 ok\r\n");
                                  p.Expect("SYST");
                                  // SYST may be answered with 215, 200 or even 500, as the scripts
                                  // of LogsIn show, but 502 ends the login.
                                  p.Send("502 Not implemented\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"reply_not_a_number",
                                [](Peer& p) {
                                  p.Send("hello there\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"over_long_reply_line",
                                [](Peer& p) {
                                  // One line of 4 + 71680 + 2 = 71686 bytes. Its code is a good
                                  // 220, so it is the length that must make Connect raise.
                                  p.Send("220 " + std::string(70 * 1024, 'x') + "\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"closed_after_greeting",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  // The server ends the connection while the client waits for the
                                  // answer to USER. There is no WaitClosed after it, because the
                                  // script's own side is closed already.
                                  p.Close();
                                }}),
    CaseName<LoginCase>);

// No ScriptedServer is built here, so the connection attempt itself has to fail and be reported as
// an exception.
TEST_F(Scripted, ConnectRaisesWhenNobodyListens) {
  EXPECT_THROW(Connect(), ServerError);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace tolvane::net::test
