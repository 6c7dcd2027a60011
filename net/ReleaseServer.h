#pragma once
// The server a release comes from, as the update run sees it: a probe that proves
// the server answers and takes the login, and a blocking session that continues on
// the probe's logged-in connection and does every transfer, with the error they
// raise. Both run on the caller's thread and hand control to a message pump at
// least every 50 ms while they wait.
//
// Each operation is told in the terms of FTP, the protocol it was made for (the
// FTP clients in net/Ftp*, net/BlockingFtpClient.*, net/ProbeFtpClient.*); the
// web transport (net/Http*) does the same over HTTP(S): CWD is nothing, SIZE a
// HEAD, RETR a GET (REST a Range), the login Basic over https.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvane::net {

// Called while a client waits, so that the window keeps working. It may call
// Abort or Quit on the session (the user closing the window mid-transfer).
using MessagePump = std::function<void()>;

// Any failure of a session operation: connection errors, unexpected replies,
// protocol errors, an aborted transfer.
class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a download's bytes go. Write may throw (to stop a download that has
// become too long, for one): Get then closes the data connection and throws
// ServerError, and the session stays usable.
class DataSink {
 public:
  virtual ~DataSink() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
};

// The transfer events around the data of each download.
struct TransferEvents {
  std::function<void()> onBegin;                       // data starts
  std::function<void(std::int64_t bytes)> onProgress;  // bytes since the begin; may be empty
  std::function<void()> onEnd;                         // data ended, also when it failed
};

// Blocking client (over FTP: passive mode, binary type, port 21). No wait is without a
// bound: one that sees nothing move for 60 s ends as a lost connection (closed,
// ServerError, Connected() false), as when the server drops it.
class ServerSession {
 public:
  virtual ~ServerSession() = default;
  // True while the control connection is open; a connection the peer has been
  // seen to close counts as closed.
  virtual bool Connected() = 0;
  // TCP connect (pumps; gives up after 15 s), greeting 220, USER 230/331, PASS 230,
  // TYPE I 200, SYST 200/215/500; over FTP the probe's own login steps, IPv4 only
  // (net/FtpLogin.h). Throws ServerError; the connection is closed before it leaves.
  virtual void Connect(const std::string& host, const std::string& user,
                       const std::string& password) = 0;
  // Takes over the connection its probe has just logged in on, in place of a
  // second greeting and login: TYPE I 200, SYST 200/215/500. Throws ServerError, also
  // when no such connection is there; the connection is closed before it leaves.
  virtual void ContinueLogin() = 0;
  // CWD; only 250 is accepted.
  virtual void ChangeDir(const std::string& folder) = 0;
  // SIZE: the number after reply 213, else -1. Throws only on connection errors.
  virtual std::int64_t Size(const std::string& name) = 0;
  // PASV 227, RETR 125/150, data until the server closes it, final 225/226/250
  // (or 426 then 226). The caller has already created or emptied the sink's file.
  virtual void Get(const std::string& source, DataSink& destination) = 0;
  // Get from byte `offset` on (a broken download resumed): PASV, then REST with
  // the offset (only 350 accepted), then RETR as Get. False, with no data sent and
  // the session usable, when the server refuses REST; throws as Get otherwise.
  virtual bool GetFrom(const std::string& source, DataSink& destination, std::int64_t offset) = 0;
  // Closes the data connection, then sends ABOR without waiting.
  virtual void Abort() = 0;
  // Sends QUIT without waiting and closes the control connection.
  virtual void Quit() = 0;
  // A transfer (Get, GetFrom) still under way at `end` ends there as a lost
  // connection does, however its bytes trickle; nothing: only the idle bound. Kept
  // until changed.
  virtual void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point> end) = 0;

  TransferEvents events;
};

// Probe client: each call is synchronous, pumps messages while it waits, gives up
// after the time limit (15 s) and at once when the application is ending.
class ServerProbe {
 public:
  virtual ~ServerProbe() = default;
  // Greeting 220, USER 230/331, PASS 230 (after 331). True when all of it passed
  // in time; the connection then stays open, logged in, for the session to
  // continue on (ServerSession::ContinueLogin) or for Quit to end. An empty user
  // name, or an empty password the server asks for, is false.
  virtual bool Connect(const std::string& host, const std::string& user,
                       const std::string& password) = 0;
  // The IPv4 address, in dotted form, that Connect resolved.
  virtual std::string ResolvedAddress() const = 0;
  // The bound of the next Connect, when one transport is tried after another and
  // both must fit in one start's wait. Ignored by probes without one.
  virtual void LimitTo(std::chrono::milliseconds) {}
  // QUIT and close, unless the session has taken the connection over.
  virtual void Quit() = 0;
};

}  // namespace tolvane::net
