// The reply parser on its own: framing, multi-line replies and protocol errors.

#include <gtest/gtest.h>

#include "net/ReleaseServer.h"
#include "net/FtpReply.h"
#include "tests/net/TestSupport.h"

namespace tolvane::net {
namespace {

using test::CaseName;

// codes and lineCounts run in parallel, one entry per expected reply, and must have equal length
// because the test indexes both with the same counter.
struct FramingCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<int> codes;
  std::vector<std::size_t> lineCounts;
};

class ReplyFraming : public ::testing::TestWithParam<FramingCase> {};

// Replies are drained after each chunk, so the parser has to carry an unfinished line or reply
// over to the next Feed. The count is asserted first, which keeps the indexing below within the
// expected vectors.
TEST_P(ReplyFraming, CutsRepliesWhereverTheSegmentsEnd) {
  const FramingCase& c = GetParam();
  FtpReplyParser parser;
  std::vector<FtpReply> replies;
  for (const std::string& chunk : c.chunks) {
    parser.Feed(chunk.data(), chunk.size());
    while (parser.HasReply()) replies.push_back(parser.Pop());
  }
  ASSERT_EQ(replies.size(), c.codes.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].code, c.codes[i]) << "reply " << i;
    EXPECT_EQ(replies[i].lines.size(), c.lineCounts[i]) << "reply " << i;
  }
}

// Gives one chunk per character, so every possible split point is met, including the one between
// CR and LF.
std::vector<std::string> Bytewise(const std::string& text) {
  std::vector<std::string> out;
  for (char ch : text) out.emplace_back(1, ch);
  return out;
}

// In split_inside_crlf the second chunk both ends the 220 reply and starts the 230 one. A
// multi-line reply ends only at its own code followed by a blank, so the 211 case yields one reply
// of five lines, although "211-" and "200 " lines occur inside it. An unfinished reply yields
// nothing and is no error.
INSTANTIATE_TEST_SUITE_P(
    Parser, ReplyFraming,
    ::testing::Values(
        FramingCase{"single", {"220 ready\r\n"}, {220}, {1}},
        FramingCase{"bare_lf", {"220 ready\n331 more\n"}, {220, 331}, {1, 1}},
        FramingCase{"code_only", {"200\r\n"}, {200}, {1}},
        FramingCase{"two_in_one_segment", {"426 aborted\r\n226 done\r\n"}, {426, 226}, {1, 1}},
        FramingCase{"split_inside_crlf", {"220 ready\r", "\n2", "30 in\r\n"}, {220, 230}, {1, 1}},
        FramingCase{
            "byte_by_byte", Bytewise("220-a\r\n b\r\n220 c\r\n215 UNIX\n"), {220, 215}, {3, 1}},
        // RFC 959 4.2: inner lines may even look like other codes.
        FramingCase{"multi_line_with_inner_codes",
                    {"211-Features:\r\n MDTM\r\n211-not the end\r\n200 not the end\r\n211 End\r\n"},
                    {211},
                    {5}},
        FramingCase{
            "multi_line_blank_line_inside", {"220-Welcome\r\n\r\n220 ready\r\n"}, {220}, {3}},
        FramingCase{"partial_reply_waits", {"220-Welcome\r\n220 rea"}, {}, {}}),
    CaseName<FramingCase>);

struct BadCase {
  const char* name;
  std::string bytes;
};

class ReplyErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ReplyErrors, AreProtocolErrors) {
  FtpReplyParser parser;
  EXPECT_THROW(parser.Feed(GetParam().bytes.data(), GetParam().bytes.size()), ServerError);
}

// The first over-long line has 4 + 65536 characters and no line end, so waiting for the end before
// checking would miss it. The inner line is one character over 64 KiB. In the two endless cases no
// single line is long, so only a bound on the whole reply can reject them.
INSTANTIATE_TEST_SUITE_P(
    Parser, ReplyErrors,
    ::testing::Values(
        BadCase{"not_a_number", "hello\r\n"}, BadCase{"letters_in_code", "2x0 ready\r\n"},
        BadCase{"code_too_short", "22 ready\r\n"}, BadCase{"wrong_separator", "220_ready\r\n"},
        BadCase{"empty_line", "\r\n"}, BadCase{"code_out_of_range", "700 what\r\n"},
        // Over-long lines fail before their end arrives.
        BadCase{"line_over_64k", "220 " + std::string(64 * 1024, 'x')},
        BadCase{"inner_line_over_64k", "220-a\r\n" + std::string(64 * 1024 + 1, 'x') + "\r\n"},
        // A multi-line reply is bounded as a whole, empty lines included.
        BadCase{"endless_empty_lines", "220-a\r\n" + std::string(1024 * 1024, '\n')},
        BadCase{"endless_short_lines", "220-a\r\n" +
                                           [] {
                                             // Adds up to 614400 lines of three bytes each,
                                             // 1843200 bytes in all, without a closing "220 "
                                             // line.
                                             std::string lines;
                                             for (int i = 0; i < 600 * 1024; ++i) lines += "x\r\n";
                                             return lines;
                                           }()}),
    CaseName<BadCase>);

// 4 + 65532 characters make exactly 65536, so the limit is inclusive and the CR LF does not count
// towards it.
TEST(ReplyParser, TakesALineOfExactly64KiB) {
  FtpReplyParser parser;
  std::string line = "220 " + std::string(64 * 1024 - 4, 'x') + "\r\n";
  parser.Feed(line.data(), line.size());
  EXPECT_TRUE(parser.HasReply());
}

FtpReply Reply(int code, const std::string& line) { return FtpReply{code, {line}}; }

// Zero is a valid size, so failure is reported as -1. The largest 64-bit value passes and the next
// one up gives -1 instead of wrapping. A trailing blank is accepted, a trailing word is not, and a
// code other than 213 fails even with a number after it.
TEST(SizeReply, IsTheWholeNumberAfterTheFirstBlank) {
  struct Case {
    FtpReply reply;
    std::int64_t expected;
  };
  const Case cases[] = {
      {Reply(213, "213 1234"), 1234},
      {Reply(213, "213 0"), 0},
      {Reply(213, "213 1234 "), 1234},
      {Reply(213, "213 9223372036854775807"), 9223372036854775807LL},
      {Reply(213, "213 9223372036854775808"), -1},
      {Reply(213, "213 12ab"), -1},
      {Reply(213, "213 -5"), -1},
      {Reply(213, "213 1234 bytes"), -1},
      {Reply(213, "213 "), -1},
      {Reply(213, "213"), -1},
      {Reply(550, "550 1234"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSizeReply(c.reply), c.expected) << c.reply.lines[0];
}

TEST(PassiveReply, GivesThePort) {
  EXPECT_EQ(ParsePassivePort(Reply(227, "227 Entering Passive Mode (127,0,0,1,195,80).")),
            195 * 256 + 80);
  EXPECT_EQ(ParsePassivePort(Reply(227, "227 Entering Passive Mode 10,0,0,1,0,21")), 21);
  EXPECT_EQ(ParsePassivePort(Reply(227, "227 =127,0,0,1,4,1")), 1025);
  EXPECT_THROW(ParsePassivePort(Reply(227, "227 Entering Passive Mode (127,0,0,1,195)")),
               ServerError);
  EXPECT_THROW(ParsePassivePort(Reply(227, "227 Entering Passive Mode (127,0,0,1,300,1)")),
               ServerError);
  EXPECT_THROW(ParsePassivePort(Reply(227, "227 ok")), ServerError);
}

}  // namespace
}  // namespace tolvane::net
