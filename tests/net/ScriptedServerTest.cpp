// Both clients against a scripted server, for what real servers rarely do.

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

using std::chrono::milliseconds;
using Commands = std::vector<std::string>;

// What a complete login looks like on the server's side. The entry at index 1 has to stay PASS,
// because LogsIn erases it by position when the script asks for no password.
const Commands kLoginCommands{"USER tolvane", "PASS secret", "TYPE I", "SYST"};

// Gives each test its own client that is not yet connected. Tests build the ScriptedServer first,
// then call Connect, and call Finish once the client has closed, since Finish waits for the
// script's end.
class Scripted : public ::testing::Test {
 protected:
  void Connect() { client.Connect(address, "tolvane", "secret"); }

  std::string address = ScriptedAddress();
  int pumps = 0;
  // Lets a test act from inside a waiting client call, as the application's window would. It runs
  // on the test's own thread, in the middle of Get or any other call that pumps.
  std::function<void()> onPump;
  // Declared last because its callback uses pumps and onPump: they exist before the client and are
  // destroyed after it.
  BlockingFtpClient client{[this] {
    ++pumps;
    if (onPump) onPump();
  }};
};

// ---- login ----

struct LoginCase {
  const char* name;
  ScriptedServer::Script script;
  // Tells LogsIn whether PASS belongs in the expected commands. The failure cases do not use it.
  bool asksForPassword = true;
};

class ScriptedLogin : public Scripted, public ::testing::WithParamInterface<LoginCase> {};

// Runs one greeting and login per script and then compares the recorded lines in full, which the
// prefix checks inside the scripts do not do.
TEST_P(ScriptedLogin, LogsIn) {
  ScriptedServer server(address, GetParam().script);
  Connect();
  EXPECT_TRUE(client.Connected());
  // Ends the connection so that the script's WaitClosed returns; Finish would otherwise block
  // until the step limit and report a failure.
  client.Quit();
  server.Finish();
  Commands expected = kLoginCommands;
  if (!GetParam().asksForPassword) expected.erase(expected.begin() + 1);
  Commands commands = server.Commands();
  // Limits the comparison to the login. resize cannot lengthen the list here, so a missing command
  // still shows as a difference.
  commands.resize(std::min(commands.size(), expected.size()));
  EXPECT_EQ(commands, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedLogin,
    ::testing::Values(LoginCase{"multi_line_greeting",
                                [](Peer& p) {
                                  // The reply stays open over three lines in this write: one with
                                  // "220-", one without a code and another "220-". Only the "220
                                  // ready" of the next write completes it, and USER must not come
                                  // earlier.
                                  p.Send(
                                      "220-Welcome to the scripted server\r\n continuation without "
                                      "a code\r\n220-more\r\n");
                                  p.Send("220 ready\r\n");
                                  AnswerLogin(p);
                                  p.WaitClosed();
                                }},
                      LoginCase{"bytewise_replies",
                                [](Peer& p) {
                                  // The 22 bytes of this greeting go out as 22 writes, so the
                                  // client sees incomplete codes and a carriage return without its
                                  // line feed on the way.
                                  p.SendBytewise("220-Hello\r\n220 ready\r\n");
                                  p.Expect("USER");
                                  p.SendBytewise("331 Password required\r\n");
                                  p.Expect("PASS");
                                  // A multi-line reply in the middle of the login: the line " in"
                                  // carries no code, and the login counts as done only at "230
                                  // fine".
                                  p.SendBytewise("230-Logged\r\n in\r\n230 fine\r\n");
                                  p.Expect("TYPE I");
                                  p.SendBytewise("200 ok\r\n");
                                  p.Expect("SYST");
                                  p.SendBytewise("215 UNIX\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"two_replies_in_one_segment",
                                [](Peer& p) {
                                  // The answer to USER is sent together with the greeting. A
                                  // client that threw away the rest of its buffer after the 220
                                  // would wait for a 331 that has already passed.
                                  p.Send("220 ready\r\n331 Password required\r\n");
                                  p.Expect("USER");
                                  p.Expect("PASS");
                                  // Here the surplus is the answer to TYPE I, which the client has
                                  // not sent yet.
                                  p.Send("230 Logged in\r\n200 Type set\r\n");
                                  p.Expect("TYPE I");
                                  p.Expect("SYST");
                                  p.Send("215 UNIX\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{
                          "bare_line_feeds",
                          [](Peer& p) {
                            // The scripted server adds no line ends of its own, so what the client
                            // gets here are lines ended by a single line feed.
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
                                  // Two complete replies, of which the first only announces the
                                  // second. The client has to read past the 120 before it sends
                                  // USER.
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
  EXPECT_THROW(Connect(), FtpError);
  EXPECT_FALSE(client.Connected());
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedLoginFailure,
    ::testing::Values(LoginCase{"421_at_connect",
                                [](Peer& p) {
                                  // The refusal comes in place of the greeting, so the client must
                                  // close without having sent a USER.
                                  p.Send("421 Too many connections\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"331_then_530",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("331 Password required\r\n");
                                  p.Expect("PASS");
                                  // The refusal comes at the last step of the login, after the
                                  // server had accepted the user name.
                                  p.Send("530 Login incorrect\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"530_at_user",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  // USER itself is refused. The script waits for the close right
                                  // away, so the client is not expected to try a password.
                                  p.Send("530 This FTP server is anonymous only\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"332_after_pass",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("331 Password required\r\n");
                                  p.Expect("PASS");
                                  // The server wants an account on top of the password. The client
                                  // has none to give, so Connect must raise and not treat the 332
                                  // as a success.
                                  p.Send("332 Need account\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"binary_type_refused",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("230 ok\r\n");
                                  p.Expect("TYPE I");
                                  // The login proper has succeeded with the 230. Connect must
                                  // still raise, since files are to be moved in binary.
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
                                  // Differs from the 500 in bare_line_feeds, which is let through:
                                  // among the answers scripted for SYST, 215, 200 and 500 are
                                  // accepted and 502 is not.
                                  p.Send("502 Not implemented\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"reply_not_a_number",
                                [](Peer& p) {
                                  // The line is complete but starts with no reply code, so the
                                  // client cannot place it and must give up instead of waiting for
                                  // a better one.
                                  p.Send("hello there\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"over_long_reply_line",
                                [](Peer& p) {
                                  // 71686 bytes with the code and the line end, all in one line.
                                  // The client must raise although the line starts with a valid
                                  // 220.
                                  p.Send("220 " + std::string(70 * 1024, 'x') + "\r\n");
                                  p.WaitClosed();
                                }},
                      LoginCase{"closed_after_greeting",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  // The close takes the place of the answer to USER: waiting for a
                                  // reply must end when the connection does, not only when a line
                                  // arrives.
                                  p.Close();
                                }}),
    CaseName<LoginCase>);

// Nothing is started on the address, so this covers a failure before any reply could be read.
TEST_F(Scripted, ConnectRaisesWhenNobodyListens) {
  EXPECT_THROW(Connect(), FtpError);
  EXPECT_FALSE(client.Connected());
}

// ---- transfers that succeed ----

struct GetCase {
  const char* name;
  ScriptedServer::Script afterRetr;  // data connection open, preliminary reply sent
  // Passed to OpenRetr as the answer to RETR. It may hold more than one reply, as the case with
  // the 226 in the same segment does.
  const char* preliminary;
};

const std::string kPayload = "0123456789abcdef\r\nline\n\x00\xff end";

class ScriptedGet : public Scripted, public ::testing::WithParamInterface<GetCase> {};

// Downloads one file per script and then asks for a size. The second command matters as much as
// the bytes: if a reply of the transfer were left unread, Size would get that instead of its 213.
TEST_P(ScriptedGet, DeliversTheBytes) {
  const GetCase& c = GetParam();
  // The lambda runs on the server's thread and holds c by reference. That works because the
  // parameter outlives the test body, where the thread is joined.
  ScriptedServer server(address, [&c](Peer& p) {
    Login(p);
    OpenRetr(p, c.preliminary);
    c.afterRetr(p);
    // The connection is still in step: the next command gets its own answer.
    p.Expect("SIZE");
    p.Send("213 42\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  client.Get("file.bin", sink);
  EXPECT_EQ(sink.bytes, kPayload);
  // One begin and one end for each transfer, whatever order the replies came in. Progress is not
  // among the entries; its last value is checked separately against the payload's size.
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_EQ(log.lastProgress, static_cast<std::int64_t>(kPayload.size()));
  EXPECT_EQ(client.Size("file.bin"), 42);
  client.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedGet,
    ::testing::Values(GetCase{"data_then_226",
                              [](Peer& p) {
                                // The usual order: the data, the close of the data connection as
                                // the end of the file, then the final reply.
                                p.SendData(kPayload);
                                p.CloseData();
                                p.Send("226 Transfer complete\r\n");
                              },
                              "150 Opening data connection\r\n"},
                      GetCase{"125_instead_of_150",
                              [](Peer& p) {
                                // 125 must be treated like 150, as a sign that the transfer has
                                // started and that a final reply is still to come.
                                p.SendData(kPayload);
                                p.CloseData();
                                p.Send("226 Transfer complete\r\n");
                              },
                              "125 Data connection already open\r\n"},
                      GetCase{"final_reply_before_the_data",
                              [](Peer& p) {
                                // The final reply overtakes the data, which then comes in two
                                // pieces. The client must read on until the data connection closes
                                // and not take the 226 as the end of the file.
                                p.Send("226 Transfer complete\r\n");
                                p.SendData(kPayload.substr(0, 5));
                                p.SendData(kPayload.substr(5));
                                p.CloseData();
                              },
                              "150 Opening data connection\r\n"},
                      GetCase{"preliminary_and_final_in_one_segment",
                              [](Peer& p) {
                                // The 226 was already sent with the 150, so the script sends none
                                // here. The client must find it in what it has buffered.
                                p.SendData(kPayload);
                                p.CloseData();
                              },
                              "150 Opening data connection\r\n226 Transfer complete\r\n"},
                      GetCase{"426_then_226",
                              [](Peer& p) {
                                p.SendData(kPayload);
                                p.CloseData();
                                // After a 426 the client cannot know whether another final reply
                                // follows, so it sends NOOP and sees what comes first. Here the
                                // 226 arrives before the NOOP's 200, and the transfer counts as
                                // successful.
                                p.Send("426 Connection closed\r\n");
                                p.Send("226 Transfer complete\r\n");
                                p.Expect("NOOP");
                                p.Send("200 NOOP ok\r\n");
                              },
                              "150 Opening data connection\r\n"},
                      GetCase{"250_as_final_reply",
                              [](Peer& p) {
                                p.SendData(kPayload);
                                p.CloseData();
                                // 250 is accepted as the final reply in place of 226.
                                p.Send("250 Requested file action okay\r\n");
                              },
                              "150 Opening data connection\r\n"}),
    CaseName<GetCase>);

// The data goes to the control connection's peer whatever host the 227 names.
TEST_F(Scripted, DataConnectionIgnoresTheHostIn227) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("PASV");
    std::uint16_t port = p.Listen();
    p.Send(PassiveReply("10.9.8.7", port));
    p.AcceptData();
    p.Expect("RETR");
    p.Send("150 Opening\r\n");
    p.SendData(kPayload);
    p.CloseData();
    p.Send("226 Done\r\n");
    p.WaitClosed();
  });
  Connect();
  StringSink sink;
  client.Get("file.bin", sink);
  EXPECT_EQ(sink.bytes, kPayload);
  client.Quit();
  server.Finish();
}

TEST_F(Scripted, EmptyFileStillRaisesBeginAndEnd) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    // The data connection is closed without a byte sent, which must count as an empty file and not
    // as an error.
    p.CloseData();
    p.Send("226 Done\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  client.Get("empty.bin", sink);
  EXPECT_EQ(sink.bytes, "");
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  // Begin and end are raised, but with no bytes there is no progress to report in between.
  EXPECT_EQ(log.progressCount, 0);
  client.Quit();
  server.Finish();
}

// A resumed download: REST with the offset right before RETR. A server that
// refuses REST gets no RETR, and the session goes on.
TEST_F(Scripted, GetFromSendsRestBeforeRetrAndReportsARefusal) {
  // Plays two resumed downloads on one connection: the first is granted, the second is refused at
  // REST. The SIZE at the end shows that no reply is left over from the refusal.
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("PASV");
    std::uint16_t port = p.Listen();
    p.Send(PassiveReply("127,0,0,1", port));
    // Read before the data connection is accepted. A client that has already connected is not held
    // up, because the connection waits in the listener's queue.
    p.Expect("REST 4096");
    p.Send("350 Restarting at 4096\r\n");
    p.AcceptData();
    p.Expect("RETR big.bin");
    p.Send("150 Opening BINARY mode data connection\r\n");
    p.SendData("the rest");
    p.CloseData();
    p.Send("226 Done\r\n");
    p.Expect("PASV");
    // Possible a second time because AcceptData closed the first listener. This one is never
    // accepted from, since the transfer ends before RETR.
    port = p.Listen();
    p.Send(PassiveReply("127,0,0,1", port));
    p.Expect("REST 4096");
    p.Send("502 Command not implemented\r\n");
    // If the client sent RETR in spite of the 502, this step would fail on it.
    p.Expect("SIZE");
    p.Send("213 9000\r\n");
    p.WaitClosed();
  });
  Connect();
  StringSink sink;
  EXPECT_TRUE(client.GetFrom("big.bin", sink, 4096));
  EXPECT_EQ(sink.bytes, "the rest");
  // The refusal is reported by the return value and not by an exception, so the caller can go on
  // with the same session.
  EXPECT_FALSE(client.GetFrom("big.bin", sink, 4096));
  EXPECT_EQ(client.Size("big.bin"), 9000);
  client.Quit();
  server.Finish();
}

// ---- transfers that fail ----

TEST_F(Scripted, MissingFileRaisesWithoutTransferEvents) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("PASV");
    std::uint16_t port = p.Listen();
    p.Send(PassiveReply("127,0,0,1", port));
    p.AcceptData();
    p.Expect("RETR");
    // The 550 comes instead of a preliminary reply, so the transfer never starts and the log must
    // hold neither begin nor end. The data connection is open at this point, and the client has to
    // drop it.
    p.Send("550 No such file\r\n");
    p.Expect("CWD");
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  EXPECT_THROW(client.Get("missing.bin", sink), FtpError);
  EXPECT_TRUE(log.entries.empty());
  // The session must survive a missing file: the CWD gets its own 250 and not a leftover of the
  // failed RETR.
  EXPECT_NO_THROW(client.ChangeDir("/Tessaline"));
  client.Quit();
  server.Finish();
}

// Throws on the first block, which stands for a target that cannot take the data. It needs at
// least one byte to be delivered; with an empty file Write might not be called at all.
class FailingSink : public DataSink {
 public:
  void Write(const char*, std::size_t) override { throw std::runtime_error("disk full"); }
};

// The data closes early and the server answers with a failure, or the sink
// fails (the download has become longer than expected, say) and the client
// gives up on the transfer: Get raises, and the next command still gets its own
// answer.
struct FailedTransferCase {
  const char* name;
  // Runs once the data connection is closed and covers all the transfer still owes, up to the last
  // reply before the SIZE.
  std::function<void(Peer&)> answer;
  // Chooses the sink that throws. Where it is false, the bytes are taken without trouble and the
  // server's reply alone makes Get fail.
  bool sinkFails = false;
};

class ScriptedFailedTransfer : public Scripted,
                               public ::testing::WithParamInterface<FailedTransferCase> {};

// Checks three things for each row: Get raises, the begin event is still paired with an end, and
// the following SIZE reads 213. A reply too many or too few left unread would give Size the wrong
// line.
TEST_P(ScriptedFailedTransfer, RaisesAndKeepsTheSessionInStep) {
  const FailedTransferCase& c = GetParam();
  ScriptedServer server(address, [&c](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("part");
    p.CloseData();
    c.answer(p);
    p.Expect("SIZE");
    p.Send("213 7\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink received;
  FailingSink failing;
  // The cast gives both branches the common type DataSink; without it the two unrelated sink
  // classes could not be joined in one expression.
  DataSink& sink = c.sinkFails ? static_cast<DataSink&>(failing) : received;
  // FtpError is expected in the failing-sink rows too, although the sink itself throws a plain
  // runtime_error.
  EXPECT_THROW(client.Get("file.bin", sink), FtpError);
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_EQ(client.Size("file.bin"), 7);
  client.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedFailedTransfer,
    ::testing::Values(
        FailedTransferCase{"error_reply",
                           [](Peer& p) { p.Send("451 Local error in processing\r\n"); }},
        // pyftpdlib answers a transfer that failed on its side with 426 and
        // nothing more: Get must not wait for a 226 that never comes.
        FailedTransferCase{"426_alone",
                           [](Peer& p) {
                             p.Send("426 None; transfer aborted.\r\n");
                             // The NOOP settles the question: its 200 comes straight after the
                             // 426, so no second final reply is on the way and the transfer has
                             // failed.
                             p.Expect("NOOP");
                             p.Send("200 I successfully done nothin'.\r\n");
                           }},
        FailedTransferCase{"426_then_451",
                           [](Peer& p) {
                             p.Send("426 Connection closed\r\n");
                             // The second final reply is a failure as well. The client must still
                             // read the 200 of the NOOP, or Size would get it.
                             p.Send("451 Local error\r\n");
                             p.Expect("NOOP");
                             p.Send("200 NOOP ok\r\n");
                           }},
        // The client gives up on the transfer at once and ends it with ABOR; the
        // rows are the answers real servers give then.
        FailedTransferCase{"sink_fails_then_426_and_abor_225",
                           [](Peer& p) {
                             // ABOR is expected although all the data was sent and closed, because
                             // the client stopped taking it. Two replies follow, the 426 for the
                             // transfer and the 225 for the ABOR.
                             p.Expect("ABOR");
                             p.Send("426 Failure writing network stream.\r\n");
                             p.Send("225 No transfer to ABOR.\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_426_and_abor_226",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             // Both answers come in one write, so the client must not lose the
                             // second one while it handles the first.
                             p.Send("426 Transfer aborted\r\n226 Abort successful\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_150_and_abor_226",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             // A preliminary reply after the ABOR, followed by a single final one.
                             // The client must skip the 150 and must not wait for a second final
                             // reply, which this server does not send.
                             p.Send("150 0.02 seconds (measured here)\r\n");
                             p.Send("226 Since you see this ABOR must've succeeded\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_226_and_abor_225",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             // The server considers the transfer complete, but the sink failed, so
                             // Get has to raise despite the 226.
                             p.Send("226 Transfer complete\r\n225 No transfer to ABOR\r\n");
                           },
                           true}),
    CaseName<FailedTransferCase>);

// The user closes the window while the NOOP after a 426 is unanswered: the late
// 226, the NOOP's answer and the ABOR's are all skipped, and later commands get
// their own answers.
TEST_F(Scripted, AbortWhileTheNoopAfterA426IsUnansweredKeepsInStep) {
  // Atomic because the server's thread sets it and the pump reads it on the test's thread. It is
  // declared before the server, so it outlives the script that refers to it.
  std::atomic<bool> noopSeen{false};
  ScriptedServer server(address, [&noopSeen](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("part");
    p.CloseData();
    p.Send("426 Connection closed\r\n");
    p.Expect("NOOP");
    // Set only after the NOOP has arrived and before the ABOR is awaited, so the abort falls into
    // the time when the client is waiting for the NOOP's answer.
    noopSeen = true;
    p.Expect("ABOR");
    // Three replies for three open questions: the transfer, the NOOP and the ABOR. Only when all
    // of them are skipped does SIZE get its 213 and CWD its 250.
    p.Send("226 Transfer complete\r\n200 NOOP ok\r\n226 ABOR ok\r\n");
    p.Expect("SIZE");
    p.Send("213 7\r\n");
    p.Expect("CWD");
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  Connect();
  bool aborted = false;
  onPump = [&] {
    // The pump can run again after the abort, and the flag keeps it from sending a second ABOR,
    // for which the script has no answer.
    if (noopSeen && !aborted) {
      aborted = true;
      client.Abort();
    }
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), FtpError);
  onPump = nullptr;
  EXPECT_EQ(client.Size("file.bin"), 7);
  EXPECT_NO_THROW(client.ChangeDir("sub"));
  client.Quit();
  server.Finish();
}

TEST_F(Scripted, ControlClosedMidTransferRaises) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("part");
    // The control connection goes first, while the data connection is still open. The end of the
    // data that follows must not be taken for a complete file, as no final reply can come any
    // more.
    p.Close();
    p.CloseData();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), FtpError);
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  // The client itself must notice the loss; the test has not called Quit.
  EXPECT_FALSE(client.Connected());
  server.Finish();
}

TEST_F(Scripted, SinkFailureRaisesAndKeepsTheSessionUsable) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData(kPayload);
    p.CloseData();
    // Sent whether or not the client has given up by then. Which of the two happens first depends
    // on timing, so the script below accepts both courses.
    p.Send("226 Done\r\n");
    // A client that gave up on the transfer before it saw the 226 ends it with ABOR.
    std::string next = p.Read();
    if (next == "ABOR") {
      p.Send("225 No transfer to ABOR\r\n");
      next = p.Read();
    }
    // Compares the whole line, where Expect would only compare the beginning. The exception ends
    // the script like a failed step and is reported by Finish.
    if (next != "CWD sub") throw std::runtime_error("expected CWD sub, got " + next);
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  FailingSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), std::runtime_error);
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_NO_THROW(client.ChangeDir("sub"));
  client.Quit();
  server.Finish();
}

// A server that stalls mid-transfer: only the user (through the pump) ends it.
// The rows are the ways servers answer the ABOR.
struct AbortCase {
  const char* name;
  // Everything the server says after the ABOR, in one write. It may be one final reply or two,
  // with a stray 150 in front.
  const char* answer;
};

class ScriptedAbort : public Scripted, public ::testing::WithParamInterface<AbortCase> {};

// Aborts from within the client's own wait and then uses the session twice more. Two commands are
// sent because a reply left over from the ABOR could pass the first unnoticed and only upset the
// second.
TEST_P(ScriptedAbort, FromThePumpEndsAStalledTransfer) {
  const AbortCase& c = GetParam();
  ScriptedServer server(address, [&c](Peer& p) {
    Login(p);
    OpenRetr(p);
    // The data connection is left open after these bytes, so without the abort Get would go on
    // waiting.
    p.SendData("first bytes");
    // Stalls until the client aborts; the ABOR comes after the data closed.
    p.Expect("ABOR");
    p.Send(c.answer);
    p.Expect("SIZE");
    p.Send("213 99\r\n");
    p.Expect("CWD");
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  // The login has pumped too, so the count is taken relative to this point.
  int pumpsAtStart = pumps;
  onPump = [&] {
    // Waits for the first bytes and for three pumps after the login, so that the abort meets a
    // transfer that has started and then stalled.
    if (log.lastProgress > 0 && pumps >= pumpsAtStart + 3) client.Abort();
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), FtpError);
  // lastProgress stays above 0 after the transfer, so a pump during Size would abort again and put
  // an ABOR where the script expects SIZE or CWD.
  onPump = nullptr;
  // What arrived before the abort has been handed to the sink and stays there; it is up to the
  // caller to discard it.
  EXPECT_EQ(sink.bytes, "first bytes");
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_TRUE(client.Connected());
  // The next commands first skip the answers to the ABOR.
  EXPECT_EQ(client.Size("file.bin"), 99);
  EXPECT_NO_THROW(client.ChangeDir("sub"));
  client.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ScriptedAbort,
    ::testing::Values(
        AbortCase{"426_then_226", "426 Transfer aborted\r\n226 Abort successful\r\n"},
        AbortCase{"426_then_225", "426 Failure writing\r\n225 No transfer to ABOR\r\n"},
        AbortCase{"stray_150_then_226_alone",
                  "150 0.002 seconds\r\n226 ABOR must have succeeded\r\n"},
        AbortCase{"transfer_226_then_abor_226", "226 Transfer complete\r\n226 ABOR successful\r\n"},
        AbortCase{"transfer_226_then_abor_225",
                  "226 Transfer complete\r\n225 No transfer to ABOR\r\n"}),
    CaseName<AbortCase>);

TEST_F(Scripted, AbortWithoutATransferIsSkippedToo) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("ABOR");
    // The 225 answers an ABOR for which no transfer was running. Size must pass over it and return
    // the 5 from the 213.
    p.Send("225 No transfer to ABOR\r\n");
    p.Expect("SIZE");
    p.Send("213 5\r\n");
    p.WaitClosed();
  });
  Connect();
  client.Abort();
  EXPECT_EQ(client.Size("x"), 5);
  client.Quit();
  server.Finish();
}

TEST_F(Scripted, QuitFromThePumpEndsAStalledTransfer) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("first bytes");
    // The QUIT gets no reply at all, so the client has to close the connection without having seen
    // a 221.
    p.Expect("QUIT");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  onPump = [&] {
    // Quit is called from inside Get on the same thread. Get must then raise and not go on with a
    // connection that has been closed under it.
    if (log.lastProgress > 0) client.Quit();
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), FtpError);
  onPump = nullptr;
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_FALSE(client.Connected());
  // After the Quit a command must fail at once with an exception, as there is no connection to
  // send it on.
  EXPECT_THROW(client.Size("file.bin"), FtpError);
  server.Finish();
}

// Waits for replies pump too, and have no time limit of their own.
TEST_F(Scripted, AReplyWaitPumpsUntilTheReplyComes) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("CWD");
    // Holds the answer back long enough for several pumps: at one every 50 ms, 300 ms leave room
    // for about six.
    std::this_thread::sleep_for(milliseconds(300));
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  Connect();
  int before = pumps;
  client.ChangeDir("/Tessaline");
  // Two are enough to show that the wait pumps repeatedly, with a wide margin for a slow machine.
  EXPECT_GE(pumps - before, 2);
  client.Quit();
  server.Finish();
}

// A sink slower than the data: the download never has to wait for bytes.
class SlowSink : public DataSink {
 public:
  void Write(const char*, std::size_t size) override {
    bytes += size;
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::size_t bytes = 0;
};

// The pump runs by the clock, never twice within 10 ms: while a wait sleeps, and
// while data keeps coming faster than the sink takes it.
TEST_F(Scripted, PumpsByTheClockWhileIdleAndWhileBusy) {
  // 4 MiB, enough to need many writes to the sink. The script holds it by reference, so it is
  // declared before the server, whose destructor joins the thread.
  const std::string payload(4 * 1024 * 1024, 'x');
  ScriptedServer server(address, [&payload](Peer& p) {
    Login(p);
    p.Expect("CWD");
    std::this_thread::sleep_for(milliseconds(300));
    p.Send("250 ok\r\n");
    OpenRetr(p);
    p.SendData(payload);
    p.CloseData();
    p.Send("226 Done\r\n");
    p.WaitClosed();
  });
  using Clock = std::chrono::steady_clock;
  Connect();
  std::vector<Clock::time_point> times;
  // Records the time of each pump. Idle and busy pumps share one list and are told apart by its
  // length between the two calls.
  onPump = [&] { times.push_back(Clock::now()); };
  auto idleStart = Clock::now();
  client.ChangeDir("/Tessaline");
  auto busyStart = Clock::now();
  // The split point: entries before this index belong to ChangeDir, those from it on to Get.
  std::size_t idlePumps = times.size();
  SlowSink sink;
  client.Get("big.bin", sink);
  auto busyEnd = Clock::now();
  onPump = nullptr;
  EXPECT_EQ(sink.bytes, payload.size());
  for (std::size_t i = 1; i < times.size(); ++i) {
    // Covers the step from the idle to the busy phase as well, since the two neighbouring entries
    // are compared like any others.
    EXPECT_GE(times[i] - times[i - 1], milliseconds(10)) << "pump " << i;
  }
  // At least every 50 ms, with room for a loaded machine.
  EXPECT_GE(idlePumps, static_cast<std::size_t>((busyStart - idleStart) / milliseconds(100)));
  EXPECT_GE(times.size() - idlePumps,
            static_cast<std::size_t>((busyEnd - busyStart) / milliseconds(100)));
  client.Quit();
  server.Finish();
}

TEST_F(Scripted, ChangeDirAcceptsOnly250) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("CWD");
    // A success code in general, but not the one that CWD promises, so ChangeDir must raise just
    // as it does for the 550.
    p.Send("200 ok but not 250\r\n");
    p.Expect("CWD");
    p.Send("550 No such folder\r\n");
    p.WaitClosed();
  });
  Connect();
  EXPECT_THROW(client.ChangeDir("a"), FtpError);
  EXPECT_THROW(client.ChangeDir("b"), FtpError);
  // A refused command is no reason to give up the connection; the two failures leave the session
  // open.
  EXPECT_TRUE(client.Connected());
  client.Quit();
  server.Finish();
}

TEST_F(Scripted, CommandWithALineBreakIsRefused) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("QUIT");
    p.WaitClosed();
  });
  Connect();
  // Sent as it stands, this would reach the server as two commands, CWD and DELE. It must be
  // refused before anything is written: the script expects QUIT as the very next line after the
  // login.
  EXPECT_THROW(client.ChangeDir("a\r\nDELE x"), FtpError);
  client.Quit();
  server.Finish();
  // Valid only after Finish, when the script has read its last line.
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

// ---- the connection's state ----

TEST_F(Scripted, ServerClosingTheConnectionCountsAsDisconnected) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    // Comes without a command before it, so it lies unread at the client when the connection ends.
    p.Send("421 Timeout\r\n");
    p.Close();
  });
  Connect();
  // Finish has to come first here: once the thread is joined the close has happened, and Connected
  // is not asked too early.
  server.Finish();  // the server has closed its side
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.ChangeDir("a"), FtpError);
}

TEST_F(Scripted, QuitSendsQuitAndCloses) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("QUIT");
    p.Send("221 Goodbye\r\n");
    p.WaitClosed();
  });
  // The script answers the QUIT and then waits, so the test ends in time only if the client closes
  // the connection by itself.
  Connect();
  client.Quit();
  EXPECT_FALSE(client.Connected());
  client.Quit();  // nothing left to close
  server.Finish();
}

// ---- the probe ----

class ScriptedProbe : public ::testing::Test {
 protected:
  std::string address = ScriptedAddress();
  int pumps = 0;
  // What the probe gets when it asks whether the application is ending. A test sets it from a pump
  // to stop a probe that is waiting.
  bool ending = false;
  std::function<void()> onPump;
  milliseconds limit{15000};
  // Reads limit at the time of the call, but ending and onPump at each callback, so those two can
  // still be changed while the probe runs.
  ProbeFtpClient MakeProbe() {
    return ProbeFtpClient(
        [this] {
          ++pumps;
          if (onPump) onPump();
        },
        [this] { return ending; }, limit);
  }
};

struct ProbeCase {
  const char* name;
  std::string password;
  ScriptedServer::Script script;
  // What Connect must return: a refused login is an answer of the probe and not an exception.
  bool expected;
};

class ProbeLogin : public ScriptedProbe, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeLogin, Answers) {
  ScriptedServer server(address, GetParam().script);
  ProbeFtpClient probe([this] { ++pumps; }, [] { return false; });
  EXPECT_EQ(probe.Connect(address, "tolvane", GetParam().password), GetParam().expected);
  // Holds for the refused logins too, because the address is known before the server says
  // anything.
  EXPECT_EQ(probe.ResolvedAddress(), address);
  // Also called after a failed Connect, where it must find nothing to end; the scripts of those
  // cases simply wait for the close.
  probe.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, ProbeLogin,
    ::testing::Values(ProbeCase{"user_and_password", "secret",
                                [](Peer& p) {
                                  // The second line contains 220 but starts with a blank, so it
                                  // does not end the reply. Only "220 ready" does, and all three
                                  // lines end in a bare line feed.
                                  p.Send("220-multi\n 220 line greeting\n220 ready\n");
                                  p.Expect("USER tolvane");
                                  p.Send("331 Password required\n");
                                  p.Expect("PASS secret");
                                  p.Send("230 Logged in\n");
                                  p.Expect("QUIT");
                                  p.Send("221 Goodbye\r\n");
                                  p.WaitClosed();
                                },
                                true},
                      ProbeCase{"user_alone", "secret",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER tolvane");
                                  p.Send("230 Logged in\r\n");
                                  p.Expect("QUIT");
                                  p.Send("221 Goodbye\r\n");
                                  p.WaitClosed();
                                },
                                true},
                      ProbeCase{"account_asked_for", "secret",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("331 Password required\r\n");
                                  p.Expect("PASS");
                                  // Asking for an account after the password means that the login
                                  // is not complete, so the answer is false.
                                  p.Send("332 Need account for login\r\n");
                                  p.WaitClosed();
                                },
                                false},
                      ProbeCase{"empty_password_asked_for", "",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("331 Password required\r\n");
                                  p.WaitClosed();  // no PASS comes
                                },
                                false},
                      ProbeCase{"login_refused", "wrong",
                                [](Peer& p) {
                                  p.Send("220 ready\r\n");
                                  p.Expect("USER");
                                  p.Send("331 Password required\r\n");
                                  p.Expect("PASS");
                                  p.Send("530 Login incorrect\r\n");
                                  p.WaitClosed();
                                },
                                false},
                      ProbeCase{"greeting_not_220", "secret",
                                [](Peer& p) {
                                  // No USER is expected after this greeting; the probe has to
                                  // close and return false.
                                  p.Send("421 Service not available\r\n");
                                  p.WaitClosed();
                                },
                                false}),
    CaseName<ProbeCase>);

TEST_F(ScriptedProbe, EmptyUserNameIsFalseWithoutConnecting) {
  ProbeFtpClient probe = MakeProbe();
  EXPECT_FALSE(probe.Connect(address, "", "secret"));
}

// The product's own limit, 15 s: the one test that waits it out.
TEST_F(ScriptedProbe, GivesUpAfterItsTimeLimit) {
  ScriptedServer server(address, [](Peer& p) { p.WaitClosed(); });  // never greets
  // Uses the constructor without a limit, so the default is tested and not the fixture's own
  // value.
  ProbeFtpClient probe([this] { ++pumps; }, [] { return false; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe.Connect(address, "tolvane", "secret"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(15000));
  // The upper bound equals the step limit of the script, after which WaitClosed would fail as
  // well.
  EXPECT_LT(waited, milliseconds(30000)) << "it gives up, it does not hang";
  EXPECT_GT(pumps, 15000 / 50 / 2) << "the window is served all along";
  server.Finish();  // the probe closed the connection
}

TEST_F(ScriptedProbe, GivesUpWhenTheApplicationEnds) {
  ScriptedServer server(address, [](Peer& p) { p.WaitClosed(); });  // never greets
  onPump = [this] {
    // Ends the application in the middle of the wait. Since the count must stop at exactly 3, the
    // probe has to check for the end after a pump and before the next one.
    if (pumps == 3) ending = true;
  };
  ProbeFtpClient probe = MakeProbe();
  EXPECT_FALSE(probe.Connect(address, "tolvane", "secret"));
  EXPECT_EQ(pumps, 3);
  server.Finish();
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
  // The connection that probe and session pass on to each other. Both are built from it, so it is
  // declared before them and destroyed after them.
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
  ASSERT_TRUE(probe.Connect(address, "tolvane", "secret"));
  EXPECT_FALSE(session.Connected()) << "the connection is still the probe's";
  // Raised on the client's side without sending anything, or the script would meet a CWD in the
  // middle of the login.
  EXPECT_THROW(session.ChangeDir("/Tessaline"), FtpError);
  session.Quit();  // leaves the probe's connection alone
  session.ContinueLogin();
  // Must send nothing: the script expects the session's CWD next and would fail on a QUIT.
  probe.Quit();  // no longer the probe's to end
  EXPECT_TRUE(session.Connected());
  session.ChangeDir("/Tessaline");
  session.Quit();
  server.Finish();
  // The full list proves both halves of the handover: there is one USER and one PASS, and the
  // single QUIT is the session's.
  EXPECT_EQ(server.Commands(),
            (Commands{"USER tolvane", "PASS secret", "TYPE I", "SYST", "CWD /Tessaline", "QUIT"}));
}

struct ContinueCase {
  const char* name;
  ScriptedServer::Script script;
  bool probeQuitsFirst;
};

class ContinueRefused : public OneLogin, public ::testing::WithParamInterface<ContinueCase> {};

// ContinueLogin throws and leaves no connection open.
TEST_P(ContinueRefused, Throws) {
  ScriptedServer server(address, GetParam().script);
  // Not asserted, since the probe is refused in one case and succeeds in the others. The value
  // decides below whether there is a probe to quit.
  const bool probed = probe.Connect(address, "tolvane", "secret");
  if (GetParam().probeQuitsFirst) probe.Quit();
  EXPECT_THROW(session.ContinueLogin(), FtpError);
  // Checked before the probe's Quit, so that a connection left open by ContinueLogin would be seen
  // here.
  EXPECT_FALSE(session.Connected());
  if (probed) probe.Quit();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(Scripted, ContinueRefused,
                         ::testing::Values(ContinueCase{"probe_refused",
                                                        [](Peer& p) {
                                                          p.Send("220 ready\r\n");
                                                          p.Expect("USER");
                                                          // The failure lies before the handover: the probe
                                                          // has no login to pass on.
                                                          p.Send("530 Not here\r\n");
                                                          p.WaitClosed();
                                                        },
                                                        false},
                                           ContinueCase{"probe_quit",
                                                        [](Peer& p) {
                                                          p.Send("220 ready\r\n");
                                                          p.Expect("USER");
                                                          p.Send("230 Logged in\r\n");
                                                          // The probe has logged in and ended its connection
                                                          // again, so the link holds nothing that could be
                                                          // continued.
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
                                                          // The only case that fails inside ContinueLogin's
                                                          // own commands. The WaitClosed after it requires
                                                          // that the connection be closed.
                                                          p.Send("504 Not that type\r\n");
                                                          p.WaitClosed();
                                                        },
                                                        false}),
                         CaseName<ContinueCase>);

}  // namespace
}  // namespace tolvane::net::test
