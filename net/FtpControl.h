#pragma once
// The control connection both FTP clients share: sends command lines, reads the
// server's bytes in the background of a wait and cuts them into replies. Only
// the clients' sources include this header (it brings in Asio).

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
  static constexpr std::size_t kSendChunk = 1024;

  explicit FtpControl(asio::io_context& io) : socket_(io) {}

  asio::ip::tcp::socket& Socket() { return socket_; }
  // After the TCP connect: commands go out at once, every earlier state is gone.
  void Opened();
  bool IsOpen() const { return socket_.is_open(); }
  // The server closed the connection, it failed, or it broke the protocol.
  bool Broken() const { return broken_; }
  const std::string& Failure() const { return failure_; }

  // Sends the line and CR LF; throws FtpError (and marks the connection broken)
  // when it cannot. A line break inside the line is refused: it would smuggle a
  // second command.
  void Send(const std::string& line);
  // Starts reading unless a read is under way, a whole reply is waiting or the
  // connection is broken. Reading stops again once a whole reply has arrived.
  void StartRead();
  bool HasReply() const { return parser_.HasReply(); }
  FtpReply PopReply() { return parser_.Pop(); }
  // Takes, without waiting, whatever the server has sent while nobody was
  // reading, and so notices a closed connection.
  void Poll();
  void Close();

 private:
  // One read's outcome: its bytes go to the parser, an error ends the connection.
  // True when the bytes were taken.
  bool TakeRead(const asio::error_code& ec, std::size_t size);
  void Received(std::size_t size);
  void Fail(const std::string& why);

  asio::ip::tcp::socket socket_;
  std::array<char, kReceiveChunk> buffer_{};
  FtpReplyParser parser_;
  bool reading_ = false;
  bool broken_ = false;
  std::string failure_;
  std::uint64_t generation_ = 0;  // handlers of a closed connection ignore themselves
};

}  // namespace tolvane::net
