#pragma once
// The data connection of one download: connects to the passive port, reads in
// the background of a wait, and hands the bytes over as they arrive. Only the
// clients' sources include this header (it brings in Asio).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace tolvane::net {

class FtpDataConnection {
 public:
  // Large reads are what makes a download fast: small ones cost a system call
  // (and under Wine far more) for every few kilobytes.
  static constexpr std::size_t kBlock = 1024 * 1024;
  // A socket buffer of several blocks lets the server send on while a block is
  // written to disk, so each read finds more waiting: under Wine every read costs
  // two calls to the wine server. A system that caps the size keeps its own cap.
  static constexpr int kReceiveBuffer = 4 * 1024 * 1024;

  explicit FtpDataConnection(asio::io_context& io) : socket_(io), buffer_(kBlock) {}

  void StartConnect(const asio::ip::tcp::endpoint& endpoint);
  bool ConnectDone() const { return connectDone_; }
  // After ConnectDone: the connect's outcome; the connection is then set up for
  // the reads of what has already arrived, which must not block.
  asio::error_code FinishConnect();

  // Starts a read unless one is under way or the connection has ended.
  void StartRead();
  // A read completed: bytes, the end of the data or an error are waiting.
  bool Ready() const { return received_ > 0 || ended_ || error_; }
  // Hands what has arrived to deliver, then reads on without waiting, block by
  // block, while more is there and keepGoing() holds.
  void Take(const std::function<void(const char*, std::size_t)>& deliver,
            const std::function<bool()>& keepGoing);
  // The server closed the connection: every byte is in.
  bool Ended() const { return ended_; }
  const asio::error_code& Error() const { return error_; }
  bool IsOpen() const { return socket_.is_open(); }
  // Bytes received so far, over every connection: for telling a quiet wait.
  std::uint64_t BytesReceived() const { return receivedTotal_; }
  void Close();

 private:
  asio::ip::tcp::socket socket_;
  std::vector<char> buffer_;
  std::uint64_t generation_ = 0;  // handlers of a closed connection ignore themselves
  bool connectDone_ = false;
  asio::error_code connectError_;
  bool reading_ = false;
  std::size_t received_ = 0;
  std::uint64_t receivedTotal_ = 0;
  bool ended_ = false;
  asio::error_code error_;
};

}  // namespace tolvane::net
