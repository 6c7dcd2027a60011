#include "net/FtpControl.h"

#include "net/ReleaseServer.h"

namespace tolvane::net {

void FtpControl::StartConnect(const asio::ip::tcp::endpoint& endpoint) {
  Close();
  connectDone_ = false;
  connectError_ = {};
  // Copied after Close has raised the counter; an earlier copy would make the handler ignore its
  // own connect.
  std::uint64_t generation = generation_;
  socket_.async_connect(endpoint, [this, generation](const asio::error_code& ec) {
    if (generation != generation_) return;
    connectDone_ = true;
    connectError_ = ec;
  });
}

void FtpControl::Opened() {
  ++generation_;
  opened_ = true;
  reading_ = false;
  writing_ = false;
  outbox_.clear();
  // Reset together with outbox_: a leftover sent_ of 20 against an empty outbox would differ from
  // its size, and the remaining length Flush computes would wrap around.
  sent_ = 0;
  queued_.clear();
  broken_ = false;
  failure_.clear();
  parser_.Reset();
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Sends and polls must never block; the asynchronous reads are not affected.
  asio::error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) Fail("cannot set up the connection: " + ec.message());
}

void FtpControl::Send(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) {
    throw ServerError("an FTP command argument must not contain a line break");
  }
  if (line.size() > kMaxCommandLine) {
    throw ServerError("protocol error: FTP command longer than 4 KiB");
  }
  if (!IsOpen() || broken_) {
    throw ServerError(failure_.empty() ? std::string("not connected") : failure_);
  }
  queued_ += line;
  queued_ += "\r\n";
  if (!writing_) Flush();
  if (broken_) throw ServerError(failure_);
}

void FtpControl::Flush() {
  for (;;) {
    if (sent_ == outbox_.size()) {
      if (queued_.empty()) return;
      // Everything queued goes out as one batch: "TYPE I" and "PASV" with their line ends make 14
      // bytes. If the socket takes 10, sent_ is 10 and the next write offers the last 4.
      outbox_.swap(queued_);
      queued_.clear();
      sent_ = 0;
    }
    asio::error_code ec;
    std::size_t size =
        socket_.write_some(asio::buffer(outbox_.data() + sent_, outbox_.size() - sent_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {
      Fail("connection lost: " + ec.message());
      return;
    }
    sent_ += size;
    moved_ += size;
  }
  // Reached only when the socket would block, so at least one byte is left to send.
  writing_ = true;
  std::uint64_t generation = generation_;
  socket_.async_write_some(asio::buffer(outbox_.data() + sent_, outbox_.size() - sent_),
                           [this, generation](const asio::error_code& ec, std::size_t size) {
                             if (generation != generation_) return;
                             writing_ = false;
                             if (ec) {
                               Fail("connection lost: " + ec.message());
                               return;
                             }
                             sent_ += size;
                             moved_ += size;
                             Flush();
                           });
}

void FtpControl::StartRead() {
  if (reading_ || broken_ || !socket_.is_open() || parser_.HasReply()) return;
  reading_ = true;
  std::uint64_t generation = generation_;
  socket_.async_read_some(asio::buffer(buffer_),
                          [this, generation](const asio::error_code& ec, std::size_t size) {
                            if (generation != generation_) return;
                            reading_ = false;
                            // A read that completes no reply leads to the next one; StartRead
                            // itself stops when a reply is ready or the parser has failed.
                            if (TakeRead(ec, size)) StartRead();
                          });
}

void FtpControl::Poll() {
  // A pending asynchronous read owns buffer_, so Poll must not read into it as well.
  if (reading_ || broken_ || !socket_.is_open()) return;
  // A few rounds at most: a server that keeps talking must not hold us here.
  for (int round = 0; round < 8 && !broken_; ++round) {
    asio::error_code ec;
    std::size_t size = socket_.read_some(asio::buffer(buffer_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    TakeRead(ec, size);
  }
}

bool FtpControl::TakeRead(const asio::error_code& ec, std::size_t size) {
  if (ec == asio::error::eof) {
    Fail("the server closed the connection");
  } else if (ec) {
    Fail("connection lost: " + ec.message());
  } else {
    moved_ += size;
    Received(size);
    return true;
  }
  return false;
}

void FtpControl::Received(std::size_t size) {
  try {
    parser_.Feed(buffer_.data(), size);
  } catch (const ServerError& e) {
    Fail(e.what());
  }
}

void FtpControl::Fail(const std::string& why) {
  // The first reason is kept, since later errors tend to be consequences of it.
  if (!broken_) failure_ = why;
  broken_ = true;
}

void FtpControl::Close() {
  // Raised before the socket closes, so that the cancelled handlers do not report a failure.
  // broken_ and failure_ stay, which lets Send still name the cause.
  ++generation_;
  opened_ = false;
  reading_ = false;
  writing_ = false;
  // The outbox's bytes may still be in use by a cancelled write; they are
  // dropped, not freed.
  sent_ = outbox_.size();
  queued_.clear();
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tolvane::net
