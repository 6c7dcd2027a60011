// The one download every server file goes through: into a part file, never past
// its expected size, and in place only when it is whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/update/RunFixture.h"
#include "update/Places.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"

namespace tolvane::testing {
namespace {

// Sends `content` in 4 KiB chunks, then `endless` bytes more without end unless
// the receiver stops it, then succeeds or fails as told.
class StreamingSession : public net::ServerSession {
 public:
  bool Connected() override { return true; }
  void Connect(const std::string&, const std::string&, const std::string&) override {}
  void ContinueLogin() override {}
  void ChangeDir(const std::string&) override {}
  std::int64_t Size(const std::string&) override { return -1; }
  void Get(const std::string&, net::DataSink& destination) override {
    sent = 0;
    const std::string chunk(4096, 'x');
    for (std::size_t at = 0; at < content.size(); at += chunk.size()) {
      const std::size_t n = std::min(chunk.size(), content.size() - at);
      destination.Write(content.data() + at, n);
      sent += n;
    }
    for (int i = 0; endless && i < 1000000; ++i) {
      destination.Write(chunk.data(), chunk.size());
      sent += chunk.size();
    }
    if (fail) throw net::ServerError("451 transfer failed");
  }
  bool GetFrom(const std::string&, net::DataSink&, std::int64_t) override { return false; }
  void Abort() override {}
  void Quit() override {}
  void EndTransfersAt(std::optional<std::chrono::steady_clock::time_point>) override {}

  std::string content;
  bool endless = false;
  bool fail = false;
  std::size_t sent = 0;
};

class SafeDownloadTest : public RunFixture {};

TEST_F(SafeDownloadTest, OnlyAWholeFileOfTheExpectedSizeReplacesTheTarget) {
  const std::string target = "C:\\Ombrix\\Tessaline\\file.bin";
  // In chunks of 4096, 10000 bytes arrive as 4096, 4096 and 1808. In the longer case the last
  // chunk is 1809 and brings the total to 10001, one too many. The endless case is complete at
  // 10000 and passes it with the next chunk. The empty case never calls Write, yet the target must
  // still be replaced.
  const struct {
    const char* what;
    std::string content;
    bool endless;
    bool fail;
    std::int64_t expected;
    bool replaced;
  } cases[] = {
      {"exactly the expected size", std::string(10000, 'n'), false, false, 10000, true},
      {"an empty file expected empty", "", false, false, 0, true},
      {"shorter than expected", std::string(9999, 'n'), false, false, 10000, false},
      {"longer than expected", std::string(10001, 'n'), false, false, 10000, false},
      {"a server that keeps sending", std::string(10000, 'n'), true, false, 10000, false},
      {"whole, but the transfer failed", std::string(10000, 'n'), false, true, 10000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, since a case that succeeds leaves its own content in the
    // target.
    WriteLocal(target, "old content");
    StreamingSession session;
    session.content = c.content;
    session.endless = c.endless;
    session.fail = c.fail;
    update::SafeDownload download(session, fs, keys, clock);
    // A wrong size or an FtpError from Get has to come back as false; an exception escaping Fetch
    // would fail the test.
    EXPECT_EQ(download.Fetch("file.bin", target, {c.expected, std::nullopt},
                             update::SafeDownload::WhenComplete),
              c.replaced);
    EXPECT_EQ(ReadLocal(target), c.replaced ? c.content : "old content");
    EXPECT_FALSE(LocalExists(update::PartFileOf(target)));
    // Stopped at the first chunk past the expected size, whatever the server had.
    EXPECT_LE(session.sent, static_cast<std::size_t>(c.expected) + 4096);
  }
}

// The callback gets its say after the transfer and before the target is touched. Its false becomes
// the result of Fetch, its exception passes through Fetch, and the target keeps its old content
// either way.
TEST_F(SafeDownloadTest, AcceptanceSeesThePartFileAndCanRefuseOrRaise) {
  const std::string target = "C:\\Ombrix\\Tessaline\\file.bin";
  WriteLocal(target, "old content");
  StreamingSession session;
  session.content = "new";
  update::SafeDownload download(session, fs, keys, clock);

  std::string seen;
  EXPECT_FALSE(download.Fetch("file.bin", target, {3, std::nullopt},
                              [&](const std::string& part, bool complete) {
                                // The dereference needs the part file to exist and be readable
                                // while the callback runs.
                                seen = *ReadLocal(part);
                                EXPECT_TRUE(complete);
                                return false;
                              }));
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(ReadLocal(target), "old content");

  // The same download object is used again, so a refused fetch must not spoil the next one.
  EXPECT_THROW(download.Fetch("file.bin", target, {3, std::nullopt},
                              [](const std::string&, bool) -> bool {
                                throw std::runtime_error("unreadable date");
                              }),
               std::runtime_error);
  EXPECT_EQ(ReadLocal(target), "old content");
  EXPECT_FALSE(LocalExists(update::PartFileOf(target)));
}

TEST_F(SafeDownloadTest, TheRunLogRollsItsOlderHalfAndNeverFails) {
  const std::string path = "C:\\Ombrix\\Tessaline\\Tolvane.log";
  // This plain file later stands where the path of the last log needs a folder.
  WriteLocal("C:\\Ombrix\\Tessaline\\keep.txt", "");
  {
    // The scope ends the log before its files are read. Flush is not called, so whatever Event has
    // held back must be written by then.
    update::RunLog log(fs, clock, path);
    const std::string line(200, 'x');
    // The event texts alone come to more than 1.6 MB, which has to exceed kRollSize for the second
    // file to exist.
    for (int i = 0; i < 8000; ++i) log.Event(line + "\r\n" + std::to_string(i));
  }
  const auto current = ReadLocal(path);
  const auto older = ReadLocal(path + ".1");
  // Stops the test here if either file is missing, because the checks below dereference both.
  ASSERT_TRUE(current && older);
  EXPECT_LE(current->size(), static_cast<std::size_t>(update::RunLog::kRollSize));
  EXPECT_LE(older->size(), static_cast<std::size_t>(update::RunLog::kRollSize));
  // The newest event is in the current file; a line break in an event is a blank.
  EXPECT_NE(current->find(std::string(200, 'x') + "  7999\r\n"), std::string::npos);
  // The match is tied to position 0, so the current file must begin with a whole line and not with
  // the rest of one cut by the roll.
  EXPECT_EQ(current->rfind("2024-03-07 09:30:00.000 ", 0), 0u);

  // A log that cannot be written changes nothing.
  update::RunLog nowhere(fs, clock, "C:\\Ombrix\\Tessaline\\keep.txt\\x.log");
  EXPECT_NO_THROW(nowhere.Event("lost"));
  EXPECT_NO_THROW(nowhere.Flush());
}

// How long a transfer may take in all: 30 s for the round trips, the size at
// 64 KiB/s, never more than 2 hours.
TEST(TransferAllowanceTest, AFloorAndTheSizeAtASlowLinesPaceCapped) {
  using std::chrono::milliseconds;
  const update::TransferAllowance allowance;
  EXPECT_EQ(allowance.For(0), milliseconds(30000));
  EXPECT_EQ(allowance.For(64 * 1024), milliseconds(31000));
  EXPECT_EQ(allowance.For(32 * 1024), milliseconds(30500));
  EXPECT_EQ(allowance.For(256LL * 1024 * 1024), milliseconds(30000 + 4096 * 1000));
  EXPECT_EQ(allowance.For(64LL * 1024 * 1024 * 1024), milliseconds(2 * 3600 * 1000));
}

}  // namespace
}  // namespace tolvane::testing
