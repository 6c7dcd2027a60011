#include "net/FtpReply.h"

#include <cstring>
#include <limits>

#include "net/ReleaseServer.h"

namespace tolvane::net {
namespace {

// Comparing directly also works for bytes above 0x7F, which can be negative as char and are then
// no valid argument to std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ddd" at the start of the line, followed by the end, a blank or a dash.
bool StartsWithCode(const std::string& line, int& code, char& separator) {
  if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2])) {
    return false;
  }
  // A bare "226" counts as if a blank followed, so it is a complete reply.
  separator = line.size() > 3 ? line[3] : ' ';
  if (separator != ' ' && separator != '-') return false;
  code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  return true;
}

// Control characters become '?', so server text cannot break up a message. The limit excludes the
// dots: 200 gives at most 203 characters.
std::string Printable(const std::string& text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  }
  return out;
}

}  // namespace

std::string FtpReply::Summary() const {
  if (lines.empty()) return std::to_string(code);
  // The last line carries the code again and usually the gist.
  return Printable(lines.back(), 200);
}

void FtpReplyParser::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const char* start = data + i;
    const void* found = std::memchr(start, '\n', size - i);
    std::size_t take = found ? static_cast<const char*>(found) - start : size - i;
    if (line_.size() + take > kMaxLine + 1) {  // +1: a CR before the LF
      throw ServerError("protocol error: reply line longer than 64 KiB");
    }
    line_.append(start, take);
    i += take;
    if (!found) break;
    ++i;  // the LF
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > kMaxLine) throw ServerError("protocol error: reply line longer than 64 KiB");
    std::string line;
    line.swap(line_);
    Line(std::move(line));
  }
}

void FtpReplyParser::Line(std::string line) {
  int code = 0;
  char separator = ' ';
  bool coded = StartsWithCode(line, code, separator);
  if (!inMultiLine_) {
    if (!coded) throw ServerError("protocol error: reply is not a number: " + Printable(line, 80));
    current_ = FtpReply{};
    current_.code = code;
    currentSize_ = line.size() + kLineOverhead;
    current_.lines.push_back(std::move(line));
    if (separator == '-') {
      inMultiLine_ = true;
    } else {
      ready_.push_back(std::move(current_));
    }
    return;
  }
  // Each line counts with its line end, so that a flood of empty lines is bounded too.
  currentSize_ += line.size() + kLineOverhead;
  if (currentSize_ > kMaxReply) throw ServerError("protocol error: reply longer than 1 MiB");
  bool last = coded && code == current_.code && separator == ' ';
  current_.lines.push_back(std::move(line));
  if (last) {
    inMultiLine_ = false;
    ready_.push_back(std::move(current_));
  }
}

FtpReply FtpReplyParser::Pop() {
  // Needs HasReply() to be true: front() of an empty deque is undefined.
  FtpReply reply = std::move(ready_.front());
  ready_.pop_front();
  return reply;
}

void FtpReplyParser::Reset() {
  line_.clear();
  current_ = FtpReply{};
  currentSize_ = 0;
  inMultiLine_ = false;
  ready_.clear();
}

std::int64_t ParseSizeReply(const FtpReply& reply) {
  if (reply.code != 213 || reply.lines.empty()) return -1;
  const std::string& text = reply.lines.back();
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos) return -1;
  std::size_t end = text.size();
  while (end > blank + 1 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // Nothing but blanks after the code, as in "213 ", is no size.
  if (end == blank + 1) return -1;
  std::int64_t value = 0;
  for (std::size_t i = blank + 1; i < end; ++i) {
    if (!IsDigit(text[i])) return -1;
    int digit = text[i] - '0';
    // Checked before multiplying, so value never overflows: after 922337203685477580 a digit 7
    // still fits, giving the largest int64, and an 8 is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return -1;
    value = value * 10 + digit;
  }
  return value;
}

std::uint16_t ParsePassivePort(const FtpReply& reply) {
  // The six numbers may come with or without parentheses (RFC 1123 4.1.2.6):
  // take the first run of digits and commas that holds all six.
  for (const std::string& text : reply.lines) {
    for (std::size_t start = 3; start < text.size(); ++start) {
      if (!IsDigit(text[start])) continue;
      int numbers[6] = {};
      std::size_t pos = start;
      int count = 0;
      bool ok = true;
      while (count < 6) {
        if (pos >= text.size() || !IsDigit(text[pos])) {
          ok = false;
          break;
        }
        int value = 0;
        while (pos < text.size() && IsDigit(text[pos]) && value <= 255)
          value = value * 10 + (text[pos++] - '0');
        if (value > 255) {
          ok = false;
          break;
        }
        numbers[count++] = value;
        if (count < 6) {
          if (pos >= text.size() || text[pos] != ',') {
            ok = false;
            break;
          }
          ++pos;
        }
      }
      if (ok) {
        int port = numbers[4] * 256 + numbers[5];
        if (port == 0) break;
        return static_cast<std::uint16_t>(port);
      }
    }
  }
  throw ServerError("protocol error: no address in the passive-mode reply: " + reply.Summary());
}

}  // namespace tolvane::net
