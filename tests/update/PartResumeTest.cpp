// Downloads that go on from a part file a broken transfer kept: the same row again
// continues from the part file's length (REST); a changed row, an old or missing
// record, or a server that refuses REST gets the whole file again; a resumed file
// is checked whole, its digest over the part's bytes and the rest.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fsutil/FileHelpers.h"
#include "testkit/FakeFtp.h"
#include "tests/update/RunFixture.h"
#include "update/PartResume.h"
#include "update/Places.h"
#include "update/SafeDownload.h"

namespace tolvane::testing {
namespace {

using update::ResumeKey;

// The bytes repeat with a period of 251, and no two within a period are equal. The break points
// used below (30000, 40000, 50000) are not multiples of 251, so a rest that was sent from the
// start of the file, or joined at the wrong offset, does not compare equal to the content.
std::string Pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

class PartResumeTest : public RunFixture {
 protected:
  PartResumeTest() {
    server.AddFile("/big.bin", content);
    session.Connect(server.resolvedAddress, server.user, server.password);
    WriteLocal(target, "old content");
  }

  std::optional<platform::Sha256Digest> DigestOf(const std::string& bytes) const {
    const auto hash = keys.NewSha256();
    hash->Update(bytes.data(), bytes.size());
    return hash->Finish();
  }

  // A new SafeDownload is made for each call, as in a new run of the program: what one fetch knows
  // of an earlier one must come from the part file and its record on disk. The size and digest are
  // those the list would name, not values measured on the server.
  bool Fetch(const ResumeKey& k, std::int64_t size,
             const std::optional<platform::Sha256Digest>& digest = std::nullopt) {
    update::SafeDownload download(session, fs, keys, clock);
    const bool installed =
        download.Fetch("big.bin", target, {size, digest, k}, update::SafeDownload::WhenComplete);
    lastFailure = download.LastFailure();
    return installed;
  }

  // A first run whose transfer breaks after `at` bytes, leaving its part file kept.
  void BreakAt(std::size_t at, const std::optional<platform::Sha256Digest>& digest = std::nullopt) {
    // The fault and both logs are cleared after the broken fetch, so that the next fetch runs
    // undisturbed and Sent and sentBytes speak of it alone.
    server.breakAfter["/big.bin"] = at;
    EXPECT_FALSE(Fetch(key, Size(), digest));
    server.breakAfter.clear();
    server.commands.clear();
    server.sentBytes.clear();
    // The comparison sits inside ASSERT_TRUE, so a mismatch does not print tens of thousands of
    // bytes. The ASSERT macros need a void function, and a failing one leaves this helper, not the
    // test that called it.
    ASSERT_TRUE(ReadLocal(part) == content.substr(0, at)) << "the part holds what arrived";
    ASSERT_TRUE(LocalExists(record));
  }

  bool Sent(const std::string& command) const {
    return std::find(server.commands.begin(), server.commands.end(), command) !=
           server.commands.end();
  }
  std::int64_t Size() const { return static_cast<std::int64_t>(content.size()); }
  void ExpectNoPart() {
    EXPECT_FALSE(LocalExists(part));
    EXPECT_FALSE(LocalExists(record));
  }

  const std::string target = "C:\\Ombrix\\Tessaline\\big.bin";
  const std::string part = update::PartFileOf(target);
  const std::string record = update::PartRecordOf(part);
  const std::string content = Pattern(100000, 'a');
  const ResumeKey key{"/Tessaline/bin/big.bin", "2023-01-01 10:00:00"};
  FakeFtpServer server;
  FakeServerSession session{server, nullptr};
  std::string lastFailure;
};

// 40000 bytes are on disk, so the second fetch asks for the remaining 60000 of 100000. The digest
// is that of the whole file, and the old target stays in place until the new one has passed.
TEST_F(PartResumeTest, TheSameRowGoesOnFromThePartFileAndIsCheckedWhole) {
  BreakAt(40000, DigestOf(content));
  EXPECT_EQ(ReadLocal(target), "old content");

  EXPECT_TRUE(Fetch(key, Size(), DigestOf(content)));
  EXPECT_TRUE(Sent("REST 40000"));
  ASSERT_EQ(server.sentBytes.size(), 1u);
  EXPECT_EQ(server.sentBytes[0], 60000u) << "only the rest is transferred";
  EXPECT_TRUE(ReadLocal(target) == content);
  ExpectNoPart();
}

TEST_F(PartResumeTest, AChangedRowOrAPartNoLongerKeptGetsTheWholeFileAgain) {
  const std::string next = Pattern(90000, 'n');
  const struct {
    const char* what;
    // Runs between the broken fetch and the next one. It may change the key or the expected
    // content, or reach through its captures to the clock, the server or the files on disk.
    std::function<void(ResumeKey&, std::string&)> change;
    bool resumes;
  } cases[] = {
      {"nothing changed, kept 7 days ago",
       [this](ResumeKey&, std::string&) {
         // The part was kept on 7 March, so 14 March is exactly 7 days later and still resumes,
         // while 15 March in the next case is one day too many.
         clock.SetToday({2024, 3, 14});
       },
       true},
      {"kept 8 days ago",
       [this](ResumeKey&, std::string&) {
         clock.SetToday({2024, 3, 15});
       },
       false},
      {"kept on a day after today (the clock went back)",
       [this](ResumeKey&, std::string&) {
         clock.SetToday({2024, 3, 6});
       },
       false},
      {"the row's date-time changed",
       [](ResumeKey& k, std::string&) { k.dateTime = "2023-01-02 10:00:00"; }, false},
      {"the row's size changed",
       [&](ResumeKey&, std::string& c) {
         // The key stays the same here; the new size reaches Fetch through the expected content,
         // 90000 bytes instead of 100000.
         c = next;
         server.AddFile("/big.bin", next);
       },
       false},
      {"the server path changed",
       [](ResumeKey& k, std::string&) { k.serverPath = "/Tessaline/new/big.bin"; }, false},
      {"the record is gone", [this](ResumeKey&, std::string&) { fs.DeleteFile(record); }, false},
      {"the record is not one",
       [this](ResumeKey&, std::string&) { WriteLocal(record, "kept=x\n"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lines undo what an earlier case may have changed, and they must come before BreakAt:
    // the part's age counts from the day it is kept, and the part has to hold the original
    // content.
    clock.SetToday({2024, 3, 7});
    server.AddFile("/big.bin", content);
    BreakAt(30000);
    ResumeKey k = key;
    std::string expected = content;
    c.change(k, expected);
    EXPECT_TRUE(Fetch(k, static_cast<std::int64_t>(expected.size())));
    EXPECT_EQ(Sent("REST 30000"), c.resumes);
    ASSERT_EQ(server.sentBytes.size(), 1u);
    // A resumed fetch sends 100000 - 30000 = 70000 bytes, any other the whole expected file, in a
    // single transfer either way.
    EXPECT_EQ(server.sentBytes[0], c.resumes ? expected.size() - 30000 : expected.size());
    EXPECT_TRUE(ReadLocal(target) == expected);
    ExpectNoPart();
  }
}

TEST_F(PartResumeTest, AServerThatRefusesRestSendsTheWholeFile) {
  BreakAt(50000);
  server.refuseRest = true;
  EXPECT_TRUE(Fetch(key, Size()));
  EXPECT_TRUE(Sent("REST 50000"));
  // The braces make a vector of one element: after the refused REST there is one transfer, of
  // 100000 bytes.
  EXPECT_EQ(server.sentBytes, std::vector<std::size_t>{content.size()});
  EXPECT_TRUE(ReadLocal(target) == content);
  ExpectNoPart();
}

// The digest covers the bytes already on disk: a part file changed since it was
// kept fails the check, is never installed and is not gone on from again.
TEST_F(PartResumeTest, APartFileAlteredOnDiskFailsTheDigestAndTheNextFetchIsWhole) {
  BreakAt(40000, DigestOf(content));
  std::string altered = *ReadLocal(part);
  altered[0] = static_cast<char>(altered[0] ^ 0x5a);
  WriteLocal(part, altered);

  EXPECT_FALSE(Fetch(key, Size(), DigestOf(content)));
  EXPECT_TRUE(Sent("REST 40000"));
  EXPECT_EQ(lastFailure, "its SHA-256 is not the one vouched for");
  EXPECT_EQ(ReadLocal(target), "old content");
  ExpectNoPart();

  server.commands.clear();
  server.sentBytes.clear();
  EXPECT_TRUE(Fetch(key, Size(), DigestOf(content)));
  EXPECT_FALSE(Sent("REST 40000"));
  EXPECT_EQ(server.sentBytes, std::vector<std::size_t>{content.size()});
  EXPECT_TRUE(ReadLocal(target) == content);
}

TEST_F(PartResumeTest, OnlyABrokenTransferOfAResumableDownloadKeepsItsPartFile) {
  // These failures leave nothing to resume from. In the second case the server sends its full
  // 100000 bytes against an expected 99000; in the third the transfer breaks after 500 bytes as a
  // resumable one might, but no key is given.
  const struct {
    const char* what;
    std::function<void(FakeFtpServer&)> fault;
    bool resumable;
    std::int64_t expected;
  } cases[] = {
      {"the transfer ended normally, short",
       [](FakeFtpServer& s) { s.truncateAfter["/big.bin"] = 500; }, true, 100000},
      {"the server sent more than expected", [](FakeFtpServer&) {}, true, 99000},
      {"a download that may not resume", [](FakeFtpServer& s) { s.breakAfter["/big.bin"] = 500; },
       false, 100000},
      {"nothing arrived", [](FakeFtpServer& s) { s.breakAfter["/big.bin"] = 0; }, true, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.breakAfter.clear();
    server.truncateAfter.clear();
    c.fault(server);
    update::SafeDownload download(session, fs, keys, clock);
    EXPECT_FALSE(download.Fetch(
        "big.bin", target,
        {c.expected, std::nullopt, c.resumable ? std::optional<ResumeKey>(key) : std::nullopt},
        update::SafeDownload::WhenComplete));
    ExpectNoPart();
  }
}

// What the first download into a folder clears: part files without a record, or
// kept too long, and records without their part; a part kept for another file
// stays for its own download.
TEST_F(PartResumeTest, TheFolderKeepsOnlyPartFilesALaterRunCanGoOnFrom) {
  const std::string folder = "C:\\Ombrix\\Tessaline\\";
  // Writes a part file and its record for another target, kept on the given day, and returns the
  // part's path.
  const auto kept = [&](const std::string& name, const char* day) {
    const std::string p = update::PartFileOf(folder + name);
    WriteLocal(p, "half");
    WriteLocal(update::PartRecordOf(p),
               std::string("kept=") + day + "\ntarget=" + folder + name + "\n");
    return p;
  };
  // Counted to 7 March 2024, 1 March is 6 days back and 28 February 8 days, as the year is a leap
  // year: one on each side of the 7-day limit.
  const std::string fresh = kept("fresh.bin", "2024-03-01");
  const std::string old = kept("old.bin", "2024-02-28");
  const std::string bare = update::PartFileOf(folder + "bare.bin");
  WriteLocal(bare, "half");
  // The record carries a recent day, so its removal comes from the missing part file, not from its
  // age.
  const std::string orphan = update::PartRecordOf(update::PartFileOf(folder + "orphan.bin"));
  WriteLocal(orphan, "kept=2024-03-07\n");

  EXPECT_TRUE(Fetch(key, Size()));
  EXPECT_TRUE(LocalExists(fresh));
  EXPECT_TRUE(LocalExists(update::PartRecordOf(fresh)));
  for (const std::string& gone : {old, update::PartRecordOf(old), bare, orphan}) {
    EXPECT_FALSE(LocalExists(gone)) << gone;
  }
}

// The record's name is the part's with .tmp replaced by .rec, in the same folder. For the other
// two names the result is empty, which means there is no record path.
TEST(PartRecordName, SitsBesideThePartFileUnlessThePartHasTheShortName) {
  EXPECT_EQ(update::PartRecordOf("C:\\x\\~tv0123abcd.tmp"), "C:\\x\\~tv0123abcd.rec");
  EXPECT_EQ(update::PartRecordOf("C:\\x\\a.ex"), "");
  EXPECT_EQ(update::PartRecordOf("C:\\x\\~tv"), "");
}

}  // namespace
}  // namespace tolvane::testing
