#pragma once
// Steps most scripts of the scripted server share.

#include <cstdint>
#include <string>

#include "tests/net/ScriptedServer.h"

namespace tolvane::net::test {

// The login after the greeting, as most servers answer it.
inline void AnswerLogin(Peer& peer) {
  peer.Expect("USER");
  peer.Send("331 Password required\r\n");
  peer.Expect("PASS");
  peer.Send("230 Logged in\r\n");
  peer.Expect("TYPE I");
  peer.Send("200 Type set to I\r\n");
  peer.Expect("SYST");
  peer.Send("215 UNIX Type: L8\r\n");
}

inline void Login(Peer& peer) {
  peer.Send("220 Scripted server ready\r\n");
  AnswerLogin(peer);
}

// PASV and RETR up to the opened data connection; the caller sends the rest.
inline void OpenRetr(
    Peer& peer, const std::string& preliminary = "150 Opening BINARY mode data connection\r\n") {
  peer.Expect("PASV");
  std::uint16_t port = peer.Listen();
  peer.Send(PassiveReply("127,0,0,1", port));
  peer.AcceptData();
  peer.Expect("RETR");
  peer.Send(preliminary);
}

}  // namespace tolvane::net::test
