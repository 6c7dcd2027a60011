/*
 * Receives a download through a single buffer, combining a background read with immediate reads
 * that follow it. StartConnect and FinishConnect come first, then StartRead and Take alternate
 * until the end of the data or an error is recorded. The two never compete for buffer_: StartRead
 * refuses while bytes wait in it, and Take does nothing until a read has left some there.
 */
#include "net/FtpDataConnection.h"

#include <utility>

namespace tolvane::net {

void FtpDataConnection::StartConnect(const asio::ip::tcp::endpoint& endpoint) {
  Close();
  std::uint64_t generation = generation_;
  // The receive buffer is asked for before the connect, while the window it
  // offers the server can still be scaled to it.
  asio::error_code ignored;
  // A failure here can be ignored because async_connect opens a socket that is still closed and
  // reports its own error.
  socket_.open(endpoint.protocol(), ignored);
  socket_.set_option(asio::socket_base::receive_buffer_size(kReceiveBuffer), ignored);
  socket_.async_connect(endpoint, [this, generation](const asio::error_code& ec) {
    if (generation != generation_) return;
    connectDone_ = true;
    connectError_ = ec;
  });
}

asio::error_code FtpDataConnection::FinishConnect() {
  if (connectError_) return connectError_;
  asio::error_code ec;
  socket_.non_blocking(true, ec);
  return ec;
}

void FtpDataConnection::StartRead() {
  // Ready() also covers bytes not yet taken, which a new read would overwrite.
  if (reading_ || Ready() || !socket_.is_open()) return;
  reading_ = true;
  std::uint64_t generation = generation_;
  socket_.async_read_some(asio::buffer(buffer_),
                          [this, generation](const asio::error_code& ec, std::size_t size) {
                            if (generation != generation_) return;
                            reading_ = false;
                            if (ec == asio::error::eof) {
                              ended_ = true;
                            } else if (ec) {
                              error_ = ec;
                            } else {
                              received_ = size;
                              receivedTotal_ += size;
                            }
                          });
}

void FtpDataConnection::Take(const std::function<void(const char*, std::size_t)>& deliver,
                             const std::function<bool()>& keepGoing) {
  if (received_ == 0) return;
  // received_ is zeroed before deliver runs, so the same bytes are not handed over twice even if
  // it throws.
  deliver(buffer_.data(), std::exchange(received_, 0));
  // What is already there is read at once, without a trip through the wait.
  while (socket_.is_open() && keepGoing()) {
    asio::error_code ec;
    std::size_t size = socket_.read_some(asio::buffer(buffer_), ec);
    // No flag is set here: Ready() stays false and the next StartRead can wait for more.
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec == asio::error::eof) {
      ended_ = true;
    } else if (ec) {
      error_ = ec;
    }
    if (ec) break;
    receivedTotal_ += size;
    deliver(buffer_.data(), size);
  }
}

void FtpDataConnection::Close() {
  // Makes the handlers of cancelled operations return without touching the state reset below;
  // receivedTotal_ is kept.
  ++generation_;
  connectDone_ = false;
  connectError_ = {};
  reading_ = false;
  received_ = 0;
  ended_ = false;
  error_ = {};
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tolvane::net
