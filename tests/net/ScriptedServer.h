#pragma once
// A scripted FTP server for the cases real servers rarely produce: it accepts one
// control connection on ADDRESS:21 and plays a script, written as plain code
// against Peer, on its own thread. Every step is bounded in time; a failed step
// ends the script and is reported as a test failure by Finish.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::net::test {

class Peer {
 public:
  virtual ~Peer() = default;
  // Writes the bytes in one write (one segment on loopback).
  virtual void Send(const std::string& bytes) = 0;
  // Writes the bytes one at a time, pausing between them so that each goes alone.
  virtual void SendBytewise(const std::string& bytes) = 0;
  // The next command line, without its line end.
  virtual std::string Read() = 0;
  // Reads a command, fails the script unless it starts with verb.
  virtual std::string Expect(const std::string& verb) = 0;
  // Listens for a data connection on the server's address; returns the port.
  virtual std::uint16_t Listen() = 0;
  virtual void AcceptData() = 0;
  virtual void SendData(const std::string& bytes) = 0;
  virtual void CloseData() = 0;
  // Waits until the client closes the control connection.
  virtual void WaitClosed() = 0;
  // Reads command lines until the client closes the control connection, so that
  // Commands holds every line it sent before its close (WaitClosed drops them).
  virtual void ReadUntilClosed() = 0;
  virtual void Close() = 0;
};

class ScriptedServer {
 public:
  using Script = std::function<void(Peer&)>;

  // Listening when the constructor returns.
  ScriptedServer(const std::string& address, Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Waits for the script to end; a failed script fails the test.
  void Finish();
  // Every command line the client sent, in order.
  std::vector<std::string> Commands() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The 227 reply for a data port, naming the given host.
std::string PassiveReply(const std::string& host, std::uint16_t port);

// The address the scripted server listens on (TOLVANE_NET_SCRIPTED or a default).
std::string ScriptedAddress();

}  // namespace tolvane::net::test
