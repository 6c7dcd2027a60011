#pragma once
// The blocking client against the scripted server (the Scripted*Test.cpp files):
// a client whose pump can be told what to do, and the server's address.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/BlockingFtpClient.h"
#include "tests/net/ScriptedServer.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net::test {

using Commands = std::vector<std::string>;

// The blocking client, logged in by Connect; each pump is counted, then runs onPump.
class Scripted : public ::testing::Test {
 protected:
  void Connect() { client.Connect(address, "tolvane", "secret"); }

  std::string address = ScriptedAddress();
  int pumps = 0;
  std::function<void()> onPump;
  BlockingFtpClient client{[this] {
    ++pumps;
    if (onPump) onPump();
  }};
};

}  // namespace tolvane::net::test
