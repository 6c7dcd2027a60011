#pragma once
// FTP replies (RFC 959 4.2) and the parser that cuts them out of the control
// connection's byte stream, whatever the segment boundaries.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tolvane::net {

struct FtpReply {
  int code = 0;
  std::vector<std::string> lines;  // every line as received, without its line end

  bool Preliminary() const { return code < 200; }
  // The reply in one line for error messages: "550 No such file", shortened.
  std::string Summary() const;
};

// Lines end in CR LF or a bare LF. A multi-line reply runs from "ddd-" to a line
// that starts "ddd " with the same code; lines in between are free text (some
// servers start them with a blank and no code).
class FtpReplyParser {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  static constexpr std::size_t kMaxReply = 1024 * 1024;
  // What a line counts for beyond its text: its line end.
  static constexpr std::size_t kLineOverhead = 2;

  // Throws ServerError on a protocol error: a line longer than kMaxLine, a reply
  // that does not start with a three-digit code, a reply larger than kMaxReply.
  void Feed(const char* data, std::size_t size);
  bool HasReply() const { return !ready_.empty(); }
  FtpReply Pop();
  void Reset();

 private:
  void Line(std::string line);

  std::string line_;
  FtpReply current_;
  std::size_t currentSize_ = 0;
  bool inMultiLine_ = false;
  std::deque<FtpReply> ready_;
};

// The whole number after the first blank of a 213 reply's text, or -1.
std::int64_t ParseSizeReply(const FtpReply& reply);

// The port of a 227 reply's "h1,h2,h3,h4,p1,p2"; throws ServerError when it has none.
std::uint16_t ParsePassivePort(const FtpReply& reply);

}  // namespace tolvane::net
