// The FTP reply parser against what a server may send: the same bytes fed whole
// and fed in pieces must give the same replies and fail at the same reply, every
// reply must keep the parser's bounds, and the reply readers must not break on it.
//
// Built twice: fuzz_reply_parser takes the stream as it is; fuzz_reply_parser_large
// (TOLVANE_LARGE_REPLIES) grows every stream to the size of the 1 MiB reply bound.
// Such streams take a thousand times longer, so they get a program of their own.
//
// Input: a header that chooses the pieces, then the stream.
//
//   byte 0        bits 0-3: how many piece lengths follow, less one
//   next bytes    the piece lengths, used in turn until the stream is used up
//                 (0 is a Feed of nothing); large: n stands for (n + 1) * 1021
//   large only    3 bytes: prefix length, body length, a signed step of 64 bytes;
//                 the stream is prefix, body repeated, rest, about 1 MiB plus the
//                 steps, so that multi-line replies meet the 1 MiB bound

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "net/ReleaseServer.h"
#include "net/FtpReply.h"

namespace {

using tolvane::fuzz::Require;
using tolvane::net::FtpReply;
using tolvane::net::FtpReplyParser;
using tolvane::net::ServerError;

struct Outcome {
  std::vector<FtpReply> replies;
  bool failed = false;
  std::string error;
};

void Drain(FtpReplyParser& parser, Outcome& out) {
  while (parser.HasReply()) out.replies.push_back(parser.Pop());
}

// Each piece gets a heap block of its own size, so that a read past a piece's end
// is caught by the address sanitizer instead of landing in the next piece.
Outcome Feed(const std::string& stream, const std::vector<std::size_t>& pieces) {
  FtpReplyParser parser;
  Outcome out;
  std::size_t at = 0;
  std::size_t next = 0;
  try {
    while (at < stream.size()) {
      const std::size_t size = std::min(pieces[next++ % pieces.size()], stream.size() - at);
      const std::vector<char> piece(stream.begin() + at, stream.begin() + at + size);
      parser.Feed(piece.data(), piece.size());
      at += size;
      Drain(parser, out);
    }
  } catch (const ServerError& e) {
    out.failed = true;
    out.error = e.what();
  }
  Drain(parser, out);
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CheckReply(const FtpReply& reply) {
  Require(reply.code >= 100 && reply.code <= 599, "a reply's code is 100 to 599");
  Require(!reply.lines.empty(), "a reply has a line");
  const std::string& first = reply.lines.front();
  Require(first.size() >= 3 && IsDigit(first[0]) && IsDigit(first[1]) && IsDigit(first[2]) &&
              std::stoi(first.substr(0, 3)) == reply.code,
          "a reply's first line starts with its code");
  std::size_t size = 0;
  for (const std::string& line : reply.lines) {
    Require(line.find('\n') == std::string::npos, "no line holds a line feed");
    Require(line.size() <= FtpReplyParser::kMaxLine, "no line is longer than the line bound");
    size += line.size() + FtpReplyParser::kLineOverhead;
  }
  Require(size <= FtpReplyParser::kMaxReply, "no reply is larger than the reply bound");
  if (reply.lines.size() > 1) {
    Require(first.size() > 3 && first[3] == '-', "a multi-line reply opens with 'ddd-'");
    const std::string& last = reply.lines.back();
    Require(last.compare(0, 3, first, 0, 3) == 0 && (last.size() == 3 || last[3] == ' '),
            "a multi-line reply closes with 'ddd ' of its code");
  }

  Require(!reply.Summary().empty(), "a summary is never empty");
  Require(tolvane::net::ParseSizeReply(reply) >= -1, "a size is -1 or a count");
  if (reply.code == 227) {  // the only reply the clients read a port from
    try {
      Require(tolvane::net::ParsePassivePort(reply) != 0, "a passive port is never 0");
    } catch (const ServerError&) {
    }
  }
}

bool SameReply(const FtpReply& a, const FtpReply& b) {
  return a.code == b.code && a.lines == b.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t at = 0;
  const std::uint8_t mode = data[at++];
#ifdef TOLVANE_LARGE_REPLIES
  constexpr bool large = true;
#else
  constexpr bool large = false;
#endif
  std::vector<std::size_t> pieces;
  for (std::size_t n = (mode & 0x0F) + 1u; n > 0 && at < size; --n) {
    const std::size_t length = data[at++];
    pieces.push_back(large ? (length + 1) * 1021 : length);
  }
  std::string stream;
  if constexpr (large) {
    if (size - at < 3) return 0;
    const std::size_t prefixSize = data[at++];
    const std::size_t bodySize = std::max<std::size_t>(data[at++], 1);
    const auto step = static_cast<std::int8_t>(data[at++]);
    const std::string rest(reinterpret_cast<const char*>(data) + at, size - at);
    const std::string prefix = rest.substr(0, prefixSize);
    const std::string body = rest.substr(std::min(prefixSize, rest.size()), bodySize);
    const std::string suffix = rest.substr(std::min(prefixSize + bodySize, rest.size()));
    if (body.empty()) return 0;
    const auto target = static_cast<std::size_t>(
        static_cast<std::int64_t>(FtpReplyParser::kMaxReply) + 8192 + step * 64);
    stream = prefix;
    while (stream.size() + suffix.size() < target) stream += body;
    stream += suffix;
  } else {
    stream.assign(reinterpret_cast<const char*>(data) + at, size - at);
  }
  std::size_t cycle = 0;
  for (std::size_t piece : pieces) cycle += piece;
  if (cycle == 0) pieces = {stream.size() + 1};

  const Outcome whole = Feed(stream, {stream.size() + 1});
  const Outcome split = Feed(stream, pieces);
  Require(whole.failed == split.failed, "whole and split streams fail alike");
  Require(whole.error == split.error, "whole and split streams fail with the same error");
  Require(whole.replies.size() == split.replies.size(), "whole and split give as many replies");
  for (std::size_t i = 0; i < whole.replies.size(); ++i) {
    Require(SameReply(whole.replies[i], split.replies[i]), "whole and split give equal replies");
    CheckReply(whole.replies[i]);
  }

  // After a reset the parser starts afresh, whatever it held.
  FtpReplyParser parser;
  try {
    parser.Feed(stream.data(), std::min<std::size_t>(stream.size(), 4096));
  } catch (const ServerError&) {
  }
  parser.Reset();
  const char fresh[] = "200 ok\r\n";
  parser.Feed(fresh, sizeof fresh - 1);
  Require(parser.HasReply() && parser.Pop().code == 200 && !parser.HasReply(),
          "a reset parser reads the next reply alone");
  return 0;
}
