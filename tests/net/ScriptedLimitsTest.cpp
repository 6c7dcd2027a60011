// Every wait of the session has a bound: a server that falls silent or stops
// reading costs the time limit and the connection, never a hang. The pump runs
// all along, and a close from it ends the wait at once.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The session's limits in these tests, in place of 60 s and 15 s.
constexpr milliseconds kLimit{1000};
// What a loaded machine may add to a wait that ends at a limit.
constexpr milliseconds kSlack{3000};

// Holds a script until the test lets it go; bounded, so that a failed test ends.
class Gate {
 public:
  void Open() { open_ = true; }
  void Wait() const {
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!open_ && Clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
  }

 private:
  std::atomic<bool> open_{false};
};

class Limits : public ::testing::Test {
 protected:
  void Connect() { client.Connect(address, "tolvane", "secret"); }

  // Runs call, which must fail with ServerError. Returns how long it took, and
  // checks that the pump ran all the while.
  Clock::duration Failing(const std::function<void()>& call) {
    int before = pumps;
    Clock::time_point start = Clock::now();
    EXPECT_THROW(call(), ServerError);
    Clock::duration took = Clock::now() - start;
    // At least every 50 ms, with room for a loaded machine.
    EXPECT_GE(pumps - before, static_cast<int>(took / milliseconds(100)));
    return took;
  }

  std::string address = ScriptedAddress();
  int pumps = 0;
  std::function<void()> onPump;
  BlockingFtpClient client{[this] {
                             ++pumps;
                             if (onPump) onPump();
                           },
                           21, SessionLimits{kLimit, kLimit}};
};

// ---- a server that falls silent ----

// Sends a byte on the data connection every 100 ms for a while, until the
// client closes it.
void Trickle(Peer& p) {
  auto until = Clock::now() + std::chrono::seconds(6);
  try {
    while (Clock::now() < until) {
      p.SendData("x");
      std::this_thread::sleep_for(milliseconds(100));
    }
  } catch (const std::exception&) {
    // The client closed the data connection.
  }
}

struct SilenceCase {
  const char* name;
  ScriptedServer::Script script;
  bool get;  // the operation that waits: Get after the login, else Connect itself
};

class SilentServer : public Limits, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilentServer, CostsTheLimitAndTheConnection) {
  ScriptedServer server(address, GetParam().script);
  StringSink sink;
  Clock::duration took;
  if (GetParam().get) {
    Connect();
    took = Failing([&] { client.Get("file.bin", sink); });
  } else {
    took = Failing([&] { Connect(); });
  }
  EXPECT_GE(took, kLimit - milliseconds(20));
  EXPECT_LT(took, kLimit + kSlack);
  EXPECT_FALSE(client.Connected());
  server.Finish();  // each script ends once the client has closed the connection
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, SilentServer,
    ::testing::Values(SilenceCase{"no_greeting", [](Peer& p) { p.WaitClosed(); }, false},
                      SilenceCase{"no_answer_to_a_command",
                                  [](Peer& p) {
                                    p.Send("220 ready\r\n");
                                    p.Expect("USER");
                                    p.WaitClosed();
                                  },
                                  false},
                      SilenceCase{"silent_mid_data",
                                  [](Peer& p) {
                                    Login(p);
                                    OpenRetr(p);
                                    p.SendData("first bytes");
                                    p.WaitClosed();
                                  },
                                  true},
                      SilenceCase{"data_left_open_after_226",
                                  [](Peer& p) {
                                    Login(p);
                                    OpenRetr(p);
                                    p.SendData("all of it");
                                    p.Send("226 Transfer complete\r\n");
                                    p.WaitClosed();
                                  },
                                  true},
                      // Bytes keep coming, so the connection is not quiet: the data
                      // connection outlasting the final reply is what ends it.
                      SilenceCase{"data_trickling_on_after_226",
                                  [](Peer& p) {
                                    Login(p);
                                    OpenRetr(p);
                                    p.Send("226 Transfer complete\r\n");
                                    Trickle(p);
                                    p.WaitClosed();
                                  },
                                  true}),
    CaseName<SilenceCase>);

// ---- a server that stops reading ----

// The server answers every command ahead of time and then reads nothing more, so
// commands go out until the connection's buffers are full.
constexpr int kAnswers = 3000;
const std::string kFolder(4000 - 4, 'd');  // "CWD " and the folder: 4000 bytes

enum class CloseFromPump { None, Quit, Abort };

struct StalledSendCase {
  const char* name;
  CloseFromPump close;
  bool connectedAfter;
};

class StalledSend : public Limits, public ::testing::WithParamInterface<StalledSendCase> {};

TEST_P(StalledSend, EndsWithinTheLimit) {
  const StalledSendCase& c = GetParam();
  Gate gate;
  ScriptedServer server(address, [&gate](Peer& p) {
    Login(p);
    std::string answers;
    for (int i = 0; i < kAnswers; ++i) answers += "250 ok\r\n";
    p.Send(answers);
    gate.Wait();
  });
  Connect();
  Clock::time_point callStart;
  bool closed = false;
  onPump = [&] {
    if (c.close == CloseFromPump::None || closed || Clock::now() - callStart < milliseconds(200))
      return;
    closed = true;
    if (c.close == CloseFromPump::Quit) {
      client.Quit();
    } else {
      client.Abort();
    }
  };
  int done = 0;
  bool failed = false;
  Clock::duration took{};
  while (done < kAnswers && !failed) {
    callStart = Clock::now();
    try {
      client.ChangeDir(kFolder);
      ++done;
    } catch (const ServerError&) {
      failed = true;
    }
    took = Clock::now() - callStart;
  }
  onPump = nullptr;
  ASSERT_TRUE(failed) << "the send never stalled";
  EXPECT_LT(done, kAnswers);
  if (c.close == CloseFromPump::None) {
    EXPECT_GE(took, kLimit - milliseconds(20));
    EXPECT_LT(took, kLimit + kSlack);
  } else {
    EXPECT_LT(took, kLimit) << "the close ends the wait at once";
  }
  EXPECT_EQ(client.Connected(), c.connectedAfter);
  client.Quit();
  gate.Open();
  server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, StalledSend,
    ::testing::Values(StalledSendCase{"limit", CloseFromPump::None, false},
                      StalledSendCase{"quit_from_the_pump", CloseFromPump::Quit, false},
                      // The ABOR waits behind the stalled command; the session stays
                      // open until the next command meets the limit.
                      StalledSendCase{"abort_from_the_pump", CloseFromPump::Abort, true}),
    CaseName<StalledSendCase>);

// ---- over-long commands ----

struct LineCase {
  const char* name;
  std::size_t length;  // of the command line, without its line end
  bool sent;
};

class CommandLength : public Limits, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLength, AboveFourKibibytesIsRefusedUnsent) {
  const LineCase& c = GetParam();
  ScriptedServer server(address, [&c](Peer& p) {
    Login(p);
    if (c.sent) {
      p.Expect("CWD");
      p.Send("250 ok\r\n");
    }
    p.Expect("SIZE");
    p.Send("213 5\r\n");
    p.WaitClosed();
  });
  Connect();
  const std::string folder(c.length - 4, 'd');
  if (c.sent) {
    EXPECT_NO_THROW(client.ChangeDir(folder));
  } else {
    EXPECT_THROW(client.ChangeDir(folder), ServerError);
  }
  // Refusing sends nothing: the session is still in step.
  EXPECT_EQ(client.Size("x"), 5);
  EXPECT_TRUE(client.Connected());
  client.Quit();
  server.Finish();
  std::vector<std::string> commands = server.Commands();
  ASSERT_GE(commands.size(), 5u);
  EXPECT_EQ(commands[4], c.sent ? "CWD " + folder : std::string("SIZE x"));
}

INSTANTIATE_TEST_SUITE_P(Scripted, CommandLength,
                         ::testing::Values(LineCase{"4096_bytes", 4096, true},
                                           LineCase{"4097_bytes", 4097, false},
                                           LineCase{"5000_bytes", 5000, false}),
                         CaseName<LineCase>);

// ---- the TCP connect ----

// A listener whose queue is full: the kernel drops further connection attempts,
// so a connect to it waits.
class FullListener {
 public:
  explicit FullListener(const std::string& address)
      : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address(address), 0)), filler_(io_) {
    acceptor_.listen(0);
    filler_.connect(acceptor_.local_endpoint());
  }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  asio::ip::tcp::socket filler_;
};

struct ConnectCase {
  const char* name;
  bool quitFromPump;
};

class HangingConnect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(HangingConnect, GivesUpAfterTheConnectLimit) {
  FullListener listener(ScriptedAddress());
  int pumps = 0;
  BlockingFtpClient* self = nullptr;
  BlockingFtpClient client(
      [&] {
        if (++pumps == 5 && GetParam().quitFromPump) self->Quit();
      },
      listener.Port(), SessionLimits{std::chrono::seconds(60), kLimit});
  self = &client;
  Clock::time_point start = Clock::now();
  EXPECT_THROW(client.Connect(ScriptedAddress(), "tolvane", "secret"), ServerError);
  Clock::duration took = Clock::now() - start;
  if (GetParam().quitFromPump) {
    EXPECT_LT(took, kLimit);
  } else {
    EXPECT_GE(took, kLimit - milliseconds(20));
    EXPECT_LT(took, kLimit + kSlack);
    EXPECT_GE(pumps, static_cast<int>(took / milliseconds(100)));
  }
  EXPECT_FALSE(client.Connected());
}

INSTANTIATE_TEST_SUITE_P(Scripted, HangingConnect,
                         ::testing::Values(ConnectCase{"limit", false},
                                           ConnectCase{"quit_from_the_pump", true}),
                         CaseName<ConnectCase>);

// A host name is looked up before the connect: here localhost, where a server
// of the test's own refuses the session.
TEST(SessionLookup, ConnectsToTheAddressOfAName) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::thread server([&] {
    static const std::string kBusy = "421 Busy, come back later\r\n";
    asio::ip::tcp::socket peer(io);
    char byte = 0;
    acceptor.async_accept(peer, [&](const asio::error_code& ec) {
      if (ec) return;
      asio::async_write(peer, asio::buffer(kBusy), [&](const asio::error_code&, std::size_t) {
        // Until the client closes.
        peer.async_read_some(asio::buffer(&byte, 1), [](const asio::error_code&, std::size_t) {});
      });
    });
    io.run_for(std::chrono::seconds(10));
  });
  BlockingFtpClient client([] {}, acceptor.local_endpoint().port(), SessionLimits{kLimit, kLimit});
  std::string error;
  try {
    client.Connect("localhost", "tolvane", "secret");
  } catch (const ServerError& e) {
    error = e.what();
  }
  server.join();
  EXPECT_NE(error.find("421 Busy"), std::string::npos) << error;
}

}  // namespace
}  // namespace tolvane::net::test
