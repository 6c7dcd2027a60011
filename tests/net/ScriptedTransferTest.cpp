// Transfers of the blocking client against a scripted server, for what real
// servers rarely do: the ways a download succeeds, and the ways it fails with the
// session kept in step.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

// ---- transfers that succeed ----

struct GetCase {
  const char* name;
  ScriptedServer::Script afterRetr;  // data connection open, preliminary reply sent
  const char* preliminary;
};

const std::string kPayload = "0123456789abcdef\r\nline\n\x00\xff end";

class ScriptedGet : public Scripted, public ::testing::WithParamInterface<GetCase> {};

TEST_P(ScriptedGet, DeliversTheBytes) {
  const GetCase& c = GetParam();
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
                                p.SendData(kPayload);
                                p.CloseData();
                                p.Send("226 Transfer complete\r\n");
                              },
                              "150 Opening data connection\r\n"},
                      GetCase{"125_instead_of_150",
                              [](Peer& p) {
                                p.SendData(kPayload);
                                p.CloseData();
                                p.Send("226 Transfer complete\r\n");
                              },
                              "125 Data connection already open\r\n"},
                      GetCase{"final_reply_before_the_data",
                              [](Peer& p) {
                                p.Send("226 Transfer complete\r\n");
                                p.SendData(kPayload.substr(0, 5));
                                p.SendData(kPayload.substr(5));
                                p.CloseData();
                              },
                              "150 Opening data connection\r\n"},
                      GetCase{"preliminary_and_final_in_one_segment",
                              [](Peer& p) {
                                p.SendData(kPayload);
                                p.CloseData();
                              },
                              "150 Opening data connection\r\n226 Transfer complete\r\n"},
                      GetCase{"426_then_226",
                              [](Peer& p) {
                                p.SendData(kPayload);
                                p.CloseData();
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
  EXPECT_EQ(log.progressCount, 0);
  client.Quit();
  server.Finish();
}

// A resumed download: REST with the offset right before RETR. A server that
// refuses REST gets no RETR, and the session goes on.
TEST_F(Scripted, GetFromSendsRestBeforeRetrAndReportsARefusal) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("PASV");
    std::uint16_t port = p.Listen();
    p.Send(PassiveReply("127,0,0,1", port));
    p.Expect("REST 4096");
    p.Send("350 Restarting at 4096\r\n");
    p.AcceptData();
    p.Expect("RETR big.bin");
    p.Send("150 Opening BINARY mode data connection\r\n");
    p.SendData("the rest");
    p.CloseData();
    p.Send("226 Done\r\n");
    p.Expect("PASV");
    port = p.Listen();
    p.Send(PassiveReply("127,0,0,1", port));
    p.Expect("REST 4096");
    p.Send("502 Command not implemented\r\n");
    p.Expect("SIZE");
    p.Send("213 9000\r\n");
    p.WaitClosed();
  });
  Connect();
  StringSink sink;
  EXPECT_TRUE(client.GetFrom("big.bin", sink, 4096));
  EXPECT_EQ(sink.bytes, "the rest");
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
    p.Send("550 No such file\r\n");
    p.Expect("CWD");
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  EXPECT_THROW(client.Get("missing.bin", sink), ServerError);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_NO_THROW(client.ChangeDir("/Tessaline"));
  client.Quit();
  server.Finish();
}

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
  std::function<void(Peer&)> answer;
  bool sinkFails = false;
};

class ScriptedFailedTransfer : public Scripted,
                               public ::testing::WithParamInterface<FailedTransferCase> {};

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
  DataSink& sink = c.sinkFails ? static_cast<DataSink&>(failing) : received;
  EXPECT_THROW(client.Get("file.bin", sink), ServerError);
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
                             p.Expect("NOOP");
                             p.Send("200 I successfully done nothin'.\r\n");
                           }},
        FailedTransferCase{"426_then_451",
                           [](Peer& p) {
                             p.Send("426 Connection closed\r\n");
                             p.Send("451 Local error\r\n");
                             p.Expect("NOOP");
                             p.Send("200 NOOP ok\r\n");
                           }},
        // The client gives up on the transfer at once and ends it with ABOR; the
        // rows are the answers real servers give then.
        FailedTransferCase{"sink_fails_then_426_and_abor_225",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             p.Send("426 Failure writing network stream.\r\n");
                             p.Send("225 No transfer to ABOR.\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_426_and_abor_226",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             p.Send("426 Transfer aborted\r\n226 Abort successful\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_150_and_abor_226",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             p.Send("150 0.02 seconds (measured here)\r\n");
                             p.Send("226 Since you see this ABOR must've succeeded\r\n");
                           },
                           true},
        FailedTransferCase{"sink_fails_then_226_and_abor_225",
                           [](Peer& p) {
                             p.Expect("ABOR");
                             p.Send("226 Transfer complete\r\n225 No transfer to ABOR\r\n");
                           },
                           true}),
    CaseName<FailedTransferCase>);

// The user closes the window while the NOOP after a 426 is unanswered: the late
// 226, the NOOP's answer and the ABOR's are all skipped, and later commands get
// their own answers.
TEST_F(Scripted, AbortWhileTheNoopAfterA426IsUnansweredKeepsInStep) {
  std::atomic<bool> noopSeen{false};
  ScriptedServer server(address, [&noopSeen](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("part");
    p.CloseData();
    p.Send("426 Connection closed\r\n");
    p.Expect("NOOP");
    noopSeen = true;
    p.Expect("ABOR");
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
    if (noopSeen && !aborted) {
      aborted = true;
      client.Abort();
    }
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), ServerError);
  onPump = nullptr;
  EXPECT_EQ(client.Size("file.bin"), 7);
  EXPECT_NO_THROW(client.ChangeDir("sub"));
  client.Quit();
  server.Finish();
}

// A server that trickles its bytes, each well within the idle bound, is given up
// at the transfer's end, and the session ends as a lost connection does; without
// an end the same trickle comes whole.
TEST_F(Scripted, ATransferStillTricklingAtItsEndIsGivenUp) {
  for (const bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "with an end" : "without one");
    ScriptedServer server(address, [](Peer& p) {
      Login(p);
      OpenRetr(p);
      try {
        for (int i = 0; i < 12; ++i) {
          p.SendData("x");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        p.CloseData();
        p.Send("226 Done\r\n");
        p.WaitClosed();
      } catch (const std::exception&) {
        // The client gave up and closed both connections.
      }
    });
    BlockingFtpClient fresh([] {});
    fresh.Connect(address, "tolvane", "secret");
    if (bounded) {
      fresh.EndTransfersAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    }
    StringSink sink;
    if (bounded) {
      try {
        fresh.Get("file.bin", sink);
        ADD_FAILURE() << "the trickle was taken whole";
      } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("longer than its size allows"), std::string::npos)
            << e.what();
      }
      EXPECT_LT(sink.bytes.size(), 12u);
      EXPECT_FALSE(fresh.Connected());
    } else {
      fresh.Get("file.bin", sink);
      EXPECT_EQ(sink.bytes, std::string(12, 'x'));
      fresh.Quit();
    }
    server.Finish();
  }
}

TEST_F(Scripted, ControlClosedMidTransferRaises) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData("part");
    p.Close();
    p.CloseData();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), ServerError);
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_FALSE(client.Connected());
  server.Finish();
}

TEST_F(Scripted, SinkFailureRaisesAndKeepsTheSessionUsable) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    OpenRetr(p);
    p.SendData(kPayload);
    p.CloseData();
    p.Send("226 Done\r\n");
    // A client that gave up on the transfer before it saw the 226 ends it with ABOR.
    std::string next = p.Read();
    if (next == "ABOR") {
      p.Send("225 No transfer to ABOR\r\n");
      next = p.Read();
    }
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

}  // namespace
}  // namespace tolvane::net::test
