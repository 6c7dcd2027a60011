#pragma once
// The control connection both FTP clients share: connects, sends command lines
// and reads the server's bytes in the background of a wait, and cuts them into
// replies. Nothing here blocks: what cannot be sent at once goes out while the
// client waits. Only the clients' sources include this header (it brings in Asio).

#include <array>
#include <cstdint>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "net/FtpReply.h"

namespace tolvane::net {

class FtpControl {
 public:
  static constexpr std::size_t kReceiveChunk = 8192;
  // No command of ours comes near this; a longer line is refused unsent.
  static constexpr std::size_t kMaxCommandLine = 4096;

  explicit FtpControl(asio::io_context& io) : socket_(io) {}

  asio::ip::tcp::socket& Socket() { return socket_; }
  void StartConnect(const asio::ip::tcp::endpoint& endpoint);
  bool ConnectDone() const { return connectDone_; }
  const asio::error_code& ConnectError() const { return connectError_; }
  // After the TCP connect: commands go out at once, every earlier state is gone.
  void Opened();
  // Connected and not closed since (a connect under way does not count).
  bool IsOpen() const { return opened_ && socket_.is_open(); }
  // The server closed the connection, it failed, or it broke the protocol.
  bool Broken() const { return broken_; }
  const std::string& Failure() const { return failure_; }

  // Sends the line and CR LF, as much as the socket takes at once and the rest
  // in the background of the next waits. Throws ServerError when the connection is
  // broken (and marks it so), and before sending anything when the line holds a
  // line break (it would smuggle a second command) or is longer than
  // kMaxCommandLine.
  void Send(const std::string& line);
  // Some of what Send was given has not gone out yet.
  bool Sending() const { return writing_ || sent_ < outbox_.size() || !queued_.empty(); }
  // Starts reading unless a read is under way, a whole reply is waiting or the
  // connection is broken. Reading stops again once a whole reply has arrived.
  void StartRead();
  bool HasReply() const { return parser_.HasReply(); }
  FtpReply PopReply() { return parser_.Pop(); }
  // Takes, without waiting, whatever the server has sent while nobody was
  // reading, and so notices a closed connection.
  void Poll();
  // Bytes sent and received so far: a wait that sees this stand still has seen
  // the connection go quiet.
  std::uint64_t BytesMoved() const { return moved_; }
  void Close();

 private:
  // Sends from the outbox until the socket would block, then leaves the rest to
  // an asynchronous write.
  void Flush();
  // One read's outcome: its bytes go to the parser, an error ends the connection.
  // True when the bytes were taken.
  bool TakeRead(const asio::error_code& ec, std::size_t size);
  void Received(std::size_t size);
  void Fail(const std::string& why);

  asio::ip::tcp::socket socket_;
  std::array<char, kReceiveChunk> buffer_{};
  FtpReplyParser parser_;
  bool opened_ = false;
  bool connectDone_ = false;
  asio::error_code connectError_;
  bool reading_ = false;
  // outbox_ stays untouched while an asynchronous write sends from it; lines
  // sent meanwhile wait in queued_.
  std::string outbox_;
  std::size_t sent_ = 0;
  std::string queued_;
  bool writing_ = false;
  std::uint64_t moved_ = 0;
  bool broken_ = false;
  std::string failure_;
  std::uint64_t generation_ = 0;  // handlers of a closed connection ignore themselves
};

}  // namespace tolvane::net
