#include "net/FtpControl.h"

#include <algorithm>

#include <asio/write.hpp>

#include "net/Ftp.h"

namespace tolvane::net {

void FtpControl::Opened() {
  ++generation_;
  reading_ = false;
  broken_ = false;
  failure_.clear();
  parser_.Reset();
  asio::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void FtpControl::Send(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) {
    throw FtpError("an FTP command argument must not contain a line break");
  }
  if (!socket_.is_open() || broken_) {
    throw FtpError(failure_.empty() ? std::string("not connected") : failure_);
  }
  std::string text = line + "\r\n";
  asio::error_code ec;
  for (std::size_t done = 0; done < text.size() && !ec;) {
    std::size_t chunk = std::min(kSendChunk, text.size() - done);
    done += asio::write(socket_, asio::buffer(text.data() + done, chunk), ec);
  }
  if (ec) {
    Fail("connection lost: " + ec.message());
    throw FtpError(failure_);
  }
}

void FtpControl::StartRead() {
  if (reading_ || broken_ || !socket_.is_open() || parser_.HasReply()) return;
  reading_ = true;
  std::uint64_t generation = generation_;
  socket_.async_read_some(asio::buffer(buffer_),
                          [this, generation](const asio::error_code& ec, std::size_t size) {
                            if (generation != generation_) return;
                            reading_ = false;
                            if (TakeRead(ec, size)) StartRead();
                          });
}

void FtpControl::Poll() {
  if (reading_ || broken_ || !socket_.is_open()) return;
  asio::error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) return;
  // A few rounds at most: a server that keeps talking must not hold us here.
  for (int round = 0; round < 8 && !broken_; ++round) {
    std::size_t size = socket_.read_some(asio::buffer(buffer_), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    TakeRead(ec, size);
  }
  if (socket_.is_open()) socket_.non_blocking(false, ec);
}

bool FtpControl::TakeRead(const asio::error_code& ec, std::size_t size) {
  if (ec == asio::error::eof) {
    Fail("the server closed the connection");
  } else if (ec) {
    Fail("connection lost: " + ec.message());
  } else {
    Received(size);
    return true;
  }
  return false;
}

void FtpControl::Received(std::size_t size) {
  try {
    parser_.Feed(buffer_.data(), size);
  } catch (const FtpError& e) {
    Fail(e.what());
  }
}

void FtpControl::Fail(const std::string& why) {
  if (!broken_) failure_ = why;
  broken_ = true;
}

void FtpControl::Close() {
  ++generation_;
  reading_ = false;
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace tolvane::net
