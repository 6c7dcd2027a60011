// The user's end of a stalled transfer through the blocking client's pump, and the
// pump itself, against a scripted server.

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

using std::chrono::milliseconds;

// A server that stalls mid-transfer: only the user (through the pump) ends it.
// The rows are the ways servers answer the ABOR.
struct AbortCase {
  const char* name;
  const char* answer;
};

class ScriptedAbort : public Scripted, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(ScriptedAbort, FromThePumpEndsAStalledTransfer) {
  const AbortCase& c = GetParam();
  ScriptedServer server(address, [&c](Peer& p) {
    Login(p);
    OpenRetr(p);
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
  int pumpsAtStart = pumps;
  onPump = [&] {
    if (log.lastProgress > 0 && pumps >= pumpsAtStart + 3) client.Abort();
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), ServerError);
  onPump = nullptr;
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
    p.Expect("QUIT");
    p.WaitClosed();
  });
  EventLog log;
  log.Attach(client.events);
  Connect();
  onPump = [&] {
    if (log.lastProgress > 0) client.Quit();
  };
  StringSink sink;
  EXPECT_THROW(client.Get("file.bin", sink), ServerError);
  onPump = nullptr;
  EXPECT_EQ(log.entries, (Commands{"begin", "end"}));
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.Size("file.bin"), ServerError);
  server.Finish();
}

// Waits for replies pump too, and have no time limit of their own.
TEST_F(Scripted, AReplyWaitPumpsUntilTheReplyComes) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("CWD");
    std::this_thread::sleep_for(milliseconds(300));
    p.Send("250 ok\r\n");
    p.WaitClosed();
  });
  Connect();
  int before = pumps;
  client.ChangeDir("/Tessaline");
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
  onPump = [&] { times.push_back(Clock::now()); };
  auto idleStart = Clock::now();
  client.ChangeDir("/Tessaline");
  auto busyStart = Clock::now();
  std::size_t idlePumps = times.size();
  SlowSink sink;
  client.Get("big.bin", sink);
  auto busyEnd = Clock::now();
  onPump = nullptr;
  EXPECT_EQ(sink.bytes, payload.size());
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i] - times[i - 1], milliseconds(10)) << "pump " << i;
  }
  // At least every 50 ms, with room for a loaded machine.
  EXPECT_GE(idlePumps, static_cast<std::size_t>((busyStart - idleStart) / milliseconds(100)));
  EXPECT_GE(times.size() - idlePumps,
            static_cast<std::size_t>((busyEnd - busyStart) / milliseconds(100)));
  client.Quit();
  server.Finish();
}

}  // namespace
}  // namespace tolvane::net::test
