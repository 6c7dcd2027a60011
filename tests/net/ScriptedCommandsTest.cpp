// Single commands of the blocking client against a scripted server: the replies
// CWD accepts, a command refused unsent, and the connection's state.

#include <string>

#include <gtest/gtest.h>

#include "tests/net/ScriptedFixture.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/ScriptedSteps.h"

namespace tolvane::net::test {
namespace {

TEST_F(Scripted, ChangeDirAcceptsOnly250) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("CWD");
    p.Send("200 ok but not 250\r\n");
    p.Expect("CWD");
    p.Send("550 No such folder\r\n");
    p.WaitClosed();
  });
  Connect();
  EXPECT_THROW(client.ChangeDir("a"), ServerError);
  EXPECT_THROW(client.ChangeDir("b"), ServerError);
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
  EXPECT_THROW(client.ChangeDir("a\r\nDELE x"), ServerError);
  client.Quit();
  server.Finish();
  EXPECT_EQ(server.Commands().back(), "QUIT");
}

// ---- the connection's state ----

TEST_F(Scripted, ServerClosingTheConnectionCountsAsDisconnected) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Send("421 Timeout\r\n");
    p.Close();
  });
  Connect();
  server.Finish();  // the server has closed its side
  EXPECT_FALSE(client.Connected());
  EXPECT_THROW(client.ChangeDir("a"), ServerError);
}

TEST_F(Scripted, QuitSendsQuitAndCloses) {
  ScriptedServer server(address, [](Peer& p) {
    Login(p);
    p.Expect("QUIT");
    p.Send("221 Goodbye\r\n");
    p.WaitClosed();
  });
  Connect();
  client.Quit();
  EXPECT_FALSE(client.Connected());
  client.Quit();  // nothing left to close
  server.Finish();
}

}  // namespace
}  // namespace tolvane::net::test
