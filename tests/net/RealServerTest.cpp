// Both clients against real FTP servers (pyftpdlib, vsftpd, ProFTPD, Pure-FTPd).
// The servers run as a CTest fixture (real-servers); TOLVANE_NET_SERVERS names
// the first one's address. Run by hand natively, the program starts them itself.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

// The files real-servers puts into the servers' root.
const std::string kSmallFile(
    "Tolvane small file\r\nline two\nline three\r\n\x00\x01\x7f\x80\xfe\xff end", 51);
constexpr std::int64_t kBigSize = 64LL * 1024 * 1024;

std::string g_firstAddress;

#ifndef _WIN32
// Started here only when no fixture did it.
class OwnServers : public ::testing::Environment {
 public:
  void SetUp() override {
    state_ = std::string(TOLVANE_NET_TEST_BINARY_DIR) + "/real-servers-by-hand";
    std::string command =
        std::string(TOLVANE_NET_TEST_SOURCE_DIR) + "/real-servers start 127.0.10.1 " + state_;
    started_ = std::system(command.c_str()) == 0;
    if (started_) g_firstAddress = "127.0.10.1";
  }
  void TearDown() override {
    if (started_) {
      std::string command =
          std::string(TOLVANE_NET_TEST_SOURCE_DIR) + "/real-servers stop " + state_;
      (void)std::system(command.c_str());
    }
  }

 private:
  std::string state_;
  bool started_ = false;
};
#endif

struct Server {
  const char* name;
  int offset;  // from the first server's address
  const char* user;
  const char* password;
  const char* badUser;
  const char* badPassword;
};

std::string AddressOf(const Server& server) {
  std::string prefix = g_firstAddress.substr(0, g_firstAddress.rfind('.') + 1);
  int first = std::atoi(g_firstAddress.c_str() + prefix.size());
  return prefix + std::to_string(first + server.offset);
}

class RealServer : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    if (g_firstAddress.empty())
      GTEST_SKIP() << "no servers: run through ctest (fixture net_real_servers)";
    address = AddressOf(GetParam());
  }
  void Connect() { client.Connect(address, GetParam().user, GetParam().password); }

  std::string address;
  int pumps = 0;
  std::function<void()> onPump;
  BlockingFtpClient client{[this] {
    ++pumps;
    if (onPump) onPump();
  }};
};

TEST_P(RealServer, LoginAcceptedThenQuit) {
  ProbeFtpClient probe([] {}, [] { return false; });
  ASSERT_TRUE(probe.Connect(address, GetParam().user, GetParam().password));
  EXPECT_EQ(probe.ResolvedAddress(), address);
  probe.Quit();

  Connect();
  EXPECT_TRUE(client.Connected());
  client.Quit();
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.Size("small.bin"), ServerError);
}

// The run's one login: the session goes on where the probe logged in, and every
// server serves it on that connection.
TEST_P(RealServer, SessionContinuesOnTheProbesLogin) {
  FtpLink link;
  ProbeFtpClient probe(
      link, [] {}, [] { return false; });
  BlockingFtpClient session(link, [] {});
  ASSERT_TRUE(probe.Connect(address, GetParam().user, GetParam().password));
  session.ContinueLogin();
  probe.Quit();  // the session's now: nothing is sent
  ASSERT_TRUE(session.Connected());
  session.ChangeDir("sub");
  EXPECT_EQ(session.Size("inner.txt"), 6);
  session.ChangeDir("/");
  StringSink sink;
  session.Get("small.bin", sink);
  EXPECT_EQ(sink.bytes, kSmallFile);
  session.Quit();
  EXPECT_FALSE(session.Connected());
}

// Every server restarts a retrieval where REST says.
TEST_P(RealServer, GetFromRestartsAtTheOffset) {
  Connect();
  StringSink sink;
  ASSERT_TRUE(client.GetFrom("small.bin", sink, 20));
  EXPECT_EQ(sink.bytes, kSmallFile.substr(20));
  EXPECT_TRUE(client.Connected());
  client.Quit();
}

TEST_P(RealServer, LoginRefused) {
  ProbeFtpClient probe([] {}, [] { return false; });
  EXPECT_FALSE(probe.Connect(address, GetParam().badUser, GetParam().badPassword));

  EXPECT_THROW(client.Connect(address, GetParam().badUser, GetParam().badPassword), ServerError);
  EXPECT_FALSE(client.Connected());
}

TEST_P(RealServer, ChangeDir) {
  Connect();
  client.ChangeDir("sub");
  EXPECT_EQ(client.Size("inner.txt"), 6);
  EXPECT_THROW(client.ChangeDir("missing"), ServerError);
  client.ChangeDir("/");
  EXPECT_EQ(client.Size("small.bin"), static_cast<std::int64_t>(kSmallFile.size()));
  EXPECT_TRUE(client.Connected());
  client.Quit();
}

TEST_P(RealServer, Size) {
  Connect();
  EXPECT_EQ(client.Size("small.bin"), static_cast<std::int64_t>(kSmallFile.size()));
  EXPECT_EQ(client.Size("big.bin"), kBigSize);
  EXPECT_EQ(client.Size("empty.bin"), 0);
  EXPECT_EQ(client.Size("missing.bin"), -1);
  EXPECT_EQ(client.Size("sub"), -1);
  EXPECT_TRUE(client.Connected());
  client.Quit();
}

TEST_P(RealServer, GetSmallEmptyAndMissingFiles) {
  EventLog log;
  log.Attach(client.events);
  Connect();
  StringSink small;
  client.Get("small.bin", small);
  EXPECT_EQ(small.bytes, kSmallFile);

  StringSink empty;
  client.Get("empty.bin", empty);
  EXPECT_EQ(empty.bytes, "");
  EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end", "begin", "end"}));

  StringSink missing;
  EXPECT_THROW(client.Get("missing.bin", missing), ServerError);
  EXPECT_EQ(log.entries.size(), 4u);
  // The session goes on after the failure.
  StringSink again;
  client.Get("sub/inner.txt", again);
  EXPECT_EQ(again.bytes, "inner\n");
  client.Quit();
}

TEST_P(RealServer, GetBigFile) {
  EventLog log;
  log.Attach(client.events);
  Connect();
  PatternSink sink;
  client.Get("big.bin", sink);
  EXPECT_EQ(sink.count, kBigSize);
  EXPECT_EQ(sink.firstWrong, -1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(log.lastProgress, kBigSize);
  client.Quit();
}

// A sink slow enough that the pump gets to run before the file is through.
class SlowPatternSink : public PatternSink {
 public:
  void Write(const char* data, std::size_t size) override {
    PatternSink::Write(data, size);
    if (count > 1024 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST_P(RealServer, AbortDuringGet) {
  EventLog log;
  log.Attach(client.events);
  Connect();
  SlowPatternSink sink;
  onPump = [&] {
    if (sink.count > 1024 * 1024) client.Abort();
  };
  EXPECT_THROW(client.Get("big.bin", sink), ServerError);
  onPump = nullptr;
  EXPECT_LT(sink.count, kBigSize);
  EXPECT_EQ(sink.firstWrong, -1);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end"}));
  // The replies to the ABOR are skipped: the next commands get their own.
  EXPECT_EQ(client.Size("small.bin"), static_cast<std::int64_t>(kSmallFile.size()));
  StringSink small;
  client.Get("small.bin", small);
  EXPECT_EQ(small.bytes, kSmallFile);
  client.Quit();
}

// Stops the download once it has passed a size, as the update run does with a
// file longer than its list entry says.
class SizeLimitSink : public PatternSink {
 public:
  void Write(const char* data, std::size_t size) override {
    PatternSink::Write(data, size);
    if (count > 1024 * 1024) throw std::runtime_error("longer than expected");
  }
};

TEST_P(RealServer, SinkStoppingAGet) {
  EventLog log;
  log.Attach(client.events);
  Connect();
  SizeLimitSink sink;
  EXPECT_THROW(client.Get("big.bin", sink), ServerError);
  EXPECT_LT(sink.count, kBigSize);
  EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "end"}));
  // The abandoned transfer's answers are skipped: the next commands get their own.
  EXPECT_EQ(client.Size("small.bin"), static_cast<std::int64_t>(kSmallFile.size()));
  client.ChangeDir("sub");
  StringSink inner;
  client.Get("inner.txt", inner);
  EXPECT_EQ(inner.bytes, "inner\n");
  EXPECT_TRUE(client.Connected());
  client.Quit();
}

// Resets the server side of every connection to this server (ss -K, as root).
// Wine starts Linux programs through "start /unix".
bool DropConnections(const std::string& address) {
  std::string filter = " -K -tn src " + address + " sport = :21";
#ifdef _WIN32
  std::string command = "start /wait /unix /usr/bin/ss" + filter + " >NUL";
#else
  std::string command = "/usr/bin/ss" + filter + " >/dev/null";
#endif
  return std::system(command.c_str()) == 0;
}

TEST_P(RealServer, ConnectedAfterTheServerDrops) {
  Connect();
  ASSERT_TRUE(client.Connected());
  if (!DropConnections(address)) {
    client.Quit();
    GTEST_SKIP() << "cannot drop the server's connections from here";
  }
  // The reset may take a moment to reach the client's socket (under Wine).
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (client.Connected() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.ChangeDir("sub"), ServerError);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealServer,
    ::testing::Values(Server{"pyftpdlib", 0, "tolvane", "sample-only", "tolvane", "wrong"},
                      Server{"vsftpd", 1, "anonymous", "guest@", "tolvane", "sample-only"},
                      Server{"proftpd", 2, "tolvane", "sample-only", "tolvane", "wrong"},
                      Server{"pureftpd", 3, "tolvane", "sample-only", "tolvane", "wrong"}),
    CaseName<Server>);

}  // namespace
}  // namespace tolvane::net::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* first = std::getenv("TOLVANE_NET_SERVERS")) {
    tolvane::net::test::g_firstAddress = first;
  } else {
#ifndef _WIN32
    ::testing::AddGlobalTestEnvironment(new tolvane::net::test::OwnServers);
#endif
  }
  return RUN_ALL_TESTS();
}
