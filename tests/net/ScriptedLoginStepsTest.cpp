// The one login both FTP clients run, from one table: each way a server answers
// the greeting, USER and PASS, played for the probe, for the session's own
// Connect, and for a session that logs in as a run does (the publisher's
// verify). They differ only in what they do with an empty user name or password.

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <tuple>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "net/ProbeFtpClient.h"
#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {
namespace {

enum class Client { kProbe, kSession, kSessionAsRun };

const char* NameOf(Client client) {
  switch (client) {
    case Client::kProbe:
      return "probe";
    case Client::kSession:
      return "session";
    case Client::kSessionAsRun:
      return "session_as_run";
  }
  return "";
}

struct Outcome {
  bool connects;
  bool loggedIn;
  Commands sent;  // the login's commands, as the server saw them
};

struct LoginRow {
  const char* name;
  // The server's side up to its last reply to the login; nothing when no client
  // connects. The client matters only where the logins differ.
  std::function<void(Peer&, Client)> script;
  Outcome run;                                       // the probe's, and so a run's
  std::optional<Outcome> sessionOwn = std::nullopt;  // the session's own login, where it differs
  std::string user = "tolvane";
  std::string password = "secret";
  std::string host = ScriptedAddress();
};

// Failures name the row and the client, not their bytes.
void PrintTo(const LoginRow& row, std::ostream* out) { *out << row.name; }
void PrintTo(Client client, std::ostream* out) { *out << NameOf(client); }

// A listener that only tells whether anybody connected to it.
class Witness {
 public:
  explicit Witness(const std::string& host) : acceptor_(io_) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    acceptor_.non_blocking(true);
  }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  bool Connected() {
    asio::ip::tcp::socket peer(io_);
    asio::error_code ec;
    acceptor_.accept(peer, ec);
    return !ec;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
};

class LoginSteps : public ::testing::TestWithParam<std::tuple<LoginRow, Client>> {
 protected:
  const LoginRow& Row() const { return std::get<0>(GetParam()); }
  Client Which() const { return std::get<1>(GetParam()); }
  const Outcome& Expected() const {
    return Which() == Client::kSession && Row().sessionOwn ? *Row().sessionOwn : Row().run;
  }

  // Logs in with the client, and on success ends as a run's client would: the
  // probe by its QUIT, the session after TYPE I and SYST by its Quit.
  bool LogIn(std::uint16_t port) {
    const LoginRow& row = Row();
    if (Which() == Client::kProbe) {
      ProbeFtpClient probe([] {}, [] { return false; }, std::chrono::seconds(15), port);
      const bool loggedIn = probe.Connect(row.host, row.user, row.password);
      resolved = probe.ResolvedAddress();
      probe.Quit();
      return loggedIn;
    }
    const EmptyCredentials empty =
        Which() == Client::kSession ? EmptyCredentials::kSent : EmptyCredentials::kRefused;
    BlockingFtpClient session([] {}, port, SessionLimits{}, empty);
    try {
      session.Connect(row.host, row.user, row.password);
    } catch (const ServerError& e) {
      EXPECT_FALSE(session.Connected());
      if (!row.password.empty()) {
        EXPECT_EQ(std::string(e.what()).find(row.password), std::string::npos)
            << "a password in an error: " << e.what();
      }
      return false;
    }
    EXPECT_TRUE(session.Connected());
    session.Quit();
    return true;
  }

  // What the server sees after the login, when it passed.
  Commands Tail() const {
    if (Which() == Client::kProbe) return {"QUIT"};
    return {"TYPE I", "SYST", "QUIT"};
  }

  std::string resolved;
};

TEST_P(LoginSteps, AsTheClientLogsIn) {
  const Outcome& expected = Expected();
  if (!expected.connects) {
    std::optional<Witness> witness;
    try {
      witness.emplace(Row().host);
    } catch (const std::system_error& e) {
      GTEST_SKIP() << "cannot listen on " << Row().host << ": " << e.what();
    }
    EXPECT_FALSE(LogIn(witness->Port()));
    EXPECT_FALSE(witness->Connected()) << "nothing is sent, not even a connection";
    return;
  }
  const Client client = Which();
  const bool loggedIn = expected.loggedIn;
  ScriptedServer server(Row().host, [&, script = Row().script](Peer& p) {
    script(p, client);
    if (loggedIn && client == Client::kProbe) {
      p.Expect("QUIT");
      p.Send("221 Goodbye\r\n");
    } else if (loggedIn) {
      p.Expect("TYPE I");
      p.Send("200 Type set to I\r\n");
      p.Expect("SYST");
      p.Send("215 UNIX Type: L8\r\n");
    }
    p.ReadUntilClosed();
  });
  EXPECT_EQ(LogIn(21), loggedIn);
  server.Finish();
  Commands sent = expected.sent;
  if (loggedIn) {
    for (const std::string& line : Tail()) sent.push_back(line);
  }
  EXPECT_EQ(server.Commands(), sent);
  if (client == Client::kProbe) {
    EXPECT_EQ(resolved, Row().host);
  }
}

void Greet(Peer& p) { p.Send("220 ready\r\n"); }

const LoginRow kRows[] = {
    {"user_and_password",
     [](Peer& p, Client) {
       p.Send("220-multi\n 220 line greeting\n220 ready\n");
       p.Expect("USER tolvane");
       p.Send("331 Password required\n");
       p.Expect("PASS secret");
       p.Send("230 Logged in\n");
     },
     {true, true, {"USER tolvane", "PASS secret"}}},
    {"user_alone",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER tolvane");
       p.Send("230 Logged in\r\n");
     },
     {true, true, {"USER tolvane"}}},
    // 332 asks for an account, and none is configured: no ACCT goes out.
    {"account_asked_after_pass",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("331 Password required\r\n");
       p.Expect("PASS");
       p.Send("332 Need account for login\r\n");
     },
     {true, false, {"USER tolvane", "PASS secret"}}},
    {"account_asked_at_user",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("332 Need account for login\r\n");
     },
     {true, false, {"USER tolvane"}}},
    {"password_refused",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("331 Password required\r\n");
       p.Expect("PASS");
       p.Send("530 Login incorrect\r\n");
     },
     {true, false, {"USER tolvane", "PASS wrong"}},
     std::nullopt,
     "tolvane",
     "wrong"},
    {"user_refused",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("530 This FTP server is anonymous only\r\n");
     },
     {true, false, {"USER tolvane"}}},
    {"greeting_not_220",
     [](Peer& p, Client) { p.Send("421 Too many connections\r\n"); },
     {true, false, {}}},
    // The probe gives up without PASS; the session's own login sends it empty.
    {"empty_password_asked_for",
     [](Peer& p, Client client) {
       Greet(p);
       p.Expect("USER");
       p.Send("331 Password required\r\n");
       if (client != Client::kSession) return;
       p.Expect("PASS");
       p.Send("230 Logged in\r\n");
     },
     {true, false, {"USER tolvane"}},
     Outcome{true, true, {"USER tolvane", "PASS "}},
     "tolvane",
     ""},
    // Not asked for: the empty password is never needed.
    {"empty_password_not_asked_for",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("230 Logged in\r\n");
     },
     {true, true, {"USER tolvane"}},
     std::nullopt,
     "tolvane",
     ""},
    // The probe does not even connect; the session's own login sends it empty.
    {"empty_user",
     [](Peer& p, Client) {
       Greet(p);
       p.Expect("USER");
       p.Send("230 Logged in\r\n");
     },
     {false, false, {}},
     Outcome{true, true, {"USER "}},
     ""},
    // Only IPv4 is taken, by every client: the probe hands a dotted IPv4 address
    // on, and a run's session goes on over the probe's connection.
    {"ipv6_address", nullptr, {false, false, {}}, std::nullopt, "tolvane", "secret", "::1"},
};

std::string RowName(const ::testing::TestParamInfo<std::tuple<LoginRow, Client>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Scripted, LoginSteps,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Client::kProbe, Client::kSession,
                                                              Client::kSessionAsRun)),
                         RowName);

}  // namespace
}  // namespace tolvane::net::test
