// The queue's choice of form for a file it fetches: the patch from the installed
// version, else the compressed file, else the whole file, each failure falling
// back to the next in the same run, and the log naming the form that was used.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "testkit/FakeFtp.h"
#include "tests/update/RunFixture.h"
#include "tests/update/ZstdFrames.h"
#include "update/DigestCheck.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/QueueDownload.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseCommit.h"
#include "update/ReleaseState.h"
#include "update/RunLog.h"
#include "update/SafeDownload.h"

namespace tolvane::testing {
namespace {

using update::testing::ZstdFrame;

// Each test puts a file at kLocal, fills a fake FTP server with a patch, a compressed frame or the
// plain bytes, and describes them in a QueuedFile row that RunQueue passes to the download queue.
// The result is read from outside: the log's text, the bytes at kLocal and any part files left
// behind. The server and the row are filled separately, which is how a case can list a form that
// the server lacks or holds damaged. Both must be complete before RunQueue is called, since it
// runs the whole queue before it returns.
enum class Installed { kBase, kOtherVersion, kChangedByHand, kChangedKeepingStamp, kNone };
enum class Patch { kGood, kMissing, kTruncated, kCorrupt, kForAnotherBase, kUnlisted };

constexpr const char* kLocal = "C:\\P\\Tool.bin";
constexpr const char* kLog = "C:\\Ombrix\\Tessaline\\Tolvane.log";

// Bytes that do not repeat, as much of a program's code: a patch of it is made of
// copies from its base.
std::string Program(std::size_t size) {
  // The seed is fixed because one expected log text below spells out the patch's name, which is
  // made from the digest of these bytes. Another seed, or another size for `old`, changes that
  // name.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class FormChoiceTest : public RunFixture {
 protected:
  platform::Sha256Digest Sha(const std::string& bytes) { return *update::Sha256Of(bytes, keys); }

  // Runs the queue for one row of `next` whose listed forms are as given, with the
  // installed file and what the server holds as the case says; the log's text.
  std::string RunQueue(const update::QueuedFile& row, bool keyed,
                       update::ReleasePlan* release = nullptr) {
    // The log's folder lies outside C:\P, which the table test empties for each case, so it is
    // made here. Making it again on a later call does no harm.
    std::filesystem::create_directories(Host("C:\\Ombrix\\Tessaline"));
    {
      // The block destroys the session, the log and the services before the log file is read back
      // below.
      FakeServerSession session(server, [] {});
      session.Connect(server.resolvedAddress, server.user, server.password);
      update::RunLog log(fs, clock, kLog);
      update::Gauge gauge(host);
      update::SafeDownload download(session, fs, keys, clock);
      update::FreshnessCheck freshness(fs, locale);
      // The state starts empty on each call, so no case profits from a file checked in an earlier
      // one.
      update::ReleaseState state(0);
      update::DigestCheck digests(fs, keys, state, log);
      if (keyed) {
        freshness.CheckDigestsWith(&digests);
        // The installed base was checked against its row by an earlier run.
        const auto stamp = fs.LocalDosStamp(kLocal);
        // Recorded only when the bytes really are `old`. In the case that changes one byte but
        // keeps size and stamp, nothing is recorded, so the run has no earlier check of that file
        // to lean on.
        if (stamp && ReadLocal(kLocal) == old) {
          state.RecordChecked(kLocal, {std::int64_t(old.size()), *stamp, Sha(old)});
        }
      }
      update::DownloadQueue queue{row};
      // `release` decides how a fetched file ends: with null it is installed over the target at
      // once, with a plan it is staged and the target stays as it was.
      update::QueueServices services{session,   fs,    host, gauge,  download,
                                     freshness, clock, log,  release};
      update::DownloadQueuedFiles(queue, "/Tessaline", services);
    }
    // A run that left no log gives an empty text, so the searches in it fail as ordinary
    // expectations.
    return ReadLocal(kLog).value_or("");
  }

  // Looks only directly in C:\P, and only at names that begin with "~tv": rfind with position 0
  // can match nowhere else. The folder must exist, or the iterator throws.
  bool PartFilesLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(Host("C:\\P"))) {
      if (entry.path().filename().string().rfind("~tv", 0) == 0) return true;
    }
    return false;
  }

  FakeFtpServer server;
  const std::string old = Program(200000);
  // Must stay declared after `old`, since members are initialized in that order. The replacement
  // is exactly 30 characters for 30 bytes, so both versions are 200000 bytes long and size alone
  // never tells them apart.
  const std::string next = [this] {
    std::string bytes = old;
    bytes.replace(5000, 30, "a line the hotfix changed here");
    return bytes;
  }();
  // The same moment as the "2024-01-02", "3:04:06" that the patch entries give for their base. The
  // second is even because a DOS stamp counts in steps of two seconds.
  const std::uint32_t oldStamp = Stamp(2024, 1, 2, 3, 4, 6);
};

TEST_F(FormChoiceTest, EachFailureFallsBackToTheNextFormInTheSameRun) {
  const std::string patch = ZstdFrame(next, old, {19});
  const std::string compressed = ZstdFrame(next, {}, {19});
  // Another version: the same bytes at other offsets, so a patch made from it
  // copies from places where the installed base holds something else.
  const std::string otherBase = old + std::string(37, 'x');
  // `used` names the last form tried, not always one that succeeded: in "all missing" it is the
  // whole file, though the installed one stays. `why` belongs to the form just before it, so with
  // patch and compressed file both missing it names the compressed file.
  const struct Case {
    const char* what;
    bool keyed;
    Installed installed;
    Patch served;
    bool compressedServed;
    bool wholeServed;
    const char* used;  // the form the log names for the file
    bool updated;      // else the installed file stays
    const char* why;   // why the form tried before it was not used; "" when none was
  } cases[] = {
      {"the installed version is the base", false, Installed::kBase, Patch::kGood, true, true,
       "the patch Tool.bin.", true, ""},
      {"keyed: the installed version is the base", true, Installed::kBase, Patch::kGood, true, true,
       "the patch Tool.bin.", true, ""},
      {"an installed version no patch is made from", false, Installed::kOtherVersion, Patch::kGood,
       true, true, "the compressed file Tool.bin.zst", true, ""},
      {"no file installed", false, Installed::kNone, Patch::kGood, true, true,
       "the compressed file Tool.bin.zst", true, ""},
      {"the installed file changed by hand", false, Installed::kChangedByHand, Patch::kGood, true,
       true, "the compressed file Tool.bin.zst", true, ""},
      {"keyed: changed by hand, size and stamp kept", true, Installed::kChangedKeepingStamp,
       Patch::kGood, true, true, "the compressed file Tool.bin.zst", true, ""},
      {"the patch missing on the server", false, Installed::kBase, Patch::kMissing, true, true,
       "the compressed file Tool.bin.zst", true,
       "the patch Tool.bin.9aeb0f85f17cc188.zpatch not used (550"},
      {"the patch truncated", false, Installed::kBase, Patch::kTruncated, true, true,
       "the compressed file Tool.bin.zst", true, "not used (36 of 73 bytes)"},
      {"the patch corrupt", true, Installed::kBase, Patch::kCorrupt, true, true,
       "the compressed file Tool.bin.zst", true,
       "not used (its SHA-256 is not the one vouched for"},
      {"a patch made from another base", false, Installed::kBase, Patch::kForAnotherBase, true,
       true, "the compressed file Tool.bin.zst", true, "not used (the frame does not decode"},
      {"the compressed file missing too", false, Installed::kBase, Patch::kMissing, false, true,
       "the whole file", true, "the compressed file Tool.bin.zst not used (550"},
      {"no patch listed", false, Installed::kBase, Patch::kUnlisted, false, true, "the whole file",
       true, "the compressed file Tool.bin.zst not used (550"},
      {"all missing", false, Installed::kBase, Patch::kMissing, false, false, "the whole file",
       false, "the compressed file Tool.bin.zst not used (550"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one fixture, so the server, C:\P and the log are reset first. A log left
    // from an earlier case could hold a " not used (" that the checks below would take for this
    // one's.
    server = FakeFtpServer();
    std::filesystem::remove_all(Host("C:\\P"));
    std::filesystem::create_directories(Host("C:\\P"));
    std::filesystem::remove(Host(kLog));
    std::string installed;
    switch (c.installed) {
      case Installed::kBase:
        installed = old;
        break;
      case Installed::kOtherVersion:
        installed = otherBase;
        break;
      // Both cases change the same byte and keep the size. They differ in the stamp chosen below:
      // a hand edit gets a later one, while the other keeps the base's, so that only its bytes
      // give it away.
      case Installed::kChangedByHand:
      case Installed::kChangedKeepingStamp:
        installed = old;
        installed[100] = '#';
        break;
      case Installed::kNone:
        break;
    }
    if (c.installed != Installed::kNone) {
      const bool baseStamp =
          c.installed == Installed::kBase || c.installed == Installed::kChangedKeepingStamp;
      WriteLocal(kLocal, installed, baseStamp ? oldStamp : Stamp(2024, 3, 1, 8, 0, 0));
    }

    update::QueuedFile row{"Tool.bin",
                           std::to_string(next.size()),
                           "2024-05-06",
                           "10:20:30",
                           "/srv/",
                           "C:\\P\\",
                           std::nullopt,
                           std::nullopt,
                           {}};
    if (c.keyed) row.digest = Sha(next);
    // Listed in every case, even when the server does not hold it, so that its absence shows up as
    // a 550 reply in the log.
    row.compressed = update::CompressedForm{std::int64_t(compressed.size()), Sha(compressed)};
    // A zstd frame finds its copies by counting back from the output, and the base lies just
    // before that. otherBase is 37 bytes longer at its end, so against `old` those copies land 37
    // bytes off.
    std::string served =
        c.served == Patch::kForAnotherBase ? ZstdFrame(next, otherBase, {19}) : patch;
    if (c.served != Patch::kUnlisted) {
      // Size and digest are taken before the damage done below, so the row vouches for the intact
      // patch. For the patch from another base they match what is served, which lets it pass the
      // digest and fail only in decoding.
      row.patches.push_back({std::int64_t(served.size()), Sha(served), std::int64_t(old.size()),
                             Sha(old), "2024-01-02", "3:04:06"});
    }
    // Named after the digest of `old` in every case, so the patch made from another base is found
    // under the name the queue asks for.
    const std::string patchPath = "/srv/" + update::PatchName("Tool.bin", Sha(old));
    // Flips one bit and keeps the length, so the size check passes and the digest has to catch it.
    if (c.served == Patch::kCorrupt) served[served.size() / 2] ^= 0x20;
    if (c.served != Patch::kMissing && c.served != Patch::kUnlisted) {
      server.AddFile(patchPath, served);
    }
    // The patch is 73 bytes, and 73 / 2 gives 36: hence the "36 of 73 bytes" expected in the log.
    if (c.served == Patch::kTruncated) server.truncateAfter[patchPath] = served.size() / 2;
    // Added by itself because in "all missing" no file is put under it.
    server.AddFolder("/srv");
    if (c.compressedServed) server.AddFile("/srv/Tool.bin.zst", compressed);
    if (c.wholeServed) server.AddFile("/srv/Tool.bin", next);

    const std::string text = RunQueue(row, c.keyed);
    const std::string outcome = c.updated ? ", installed" : ", kept the installed file";
    EXPECT_NE(text.find(std::string(c.used)), std::string::npos) << text;
    // The form's name alone would also match a "not used" text about it. With " ms, " before it,
    // the match is tied to the entry that reports the file's outcome.
    EXPECT_NE(text.find(" ms, " + std::string(c.used)), std::string::npos) << text;
    EXPECT_NE(text.find(outcome), std::string::npos) << text;
    // Works both ways: a case with an empty `why` must log no refused form at all, and any other
    // must log one. The search for `why` after it passes trivially when it is empty.
    EXPECT_EQ(text.find(" not used (") != std::string::npos, *c.why != '\0') << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    if (c.updated) {
      // Compared inside EXPECT_TRUE so that a failure does not print two strings of 200000 bytes.
      EXPECT_TRUE(ReadLocal(kLocal) == next);
    } else if (c.installed == Installed::kNone) {
      EXPECT_FALSE(LocalExists(kLocal));
    } else {
      EXPECT_TRUE(ReadLocal(kLocal) == installed);
    }
    EXPECT_FALSE(PartFilesLeft());
  }
}

TEST_F(FormChoiceTest, AReleaseStagesThePatchedFileForItsCommit) {
  WriteLocal(kLocal, old, oldStamp);
  const std::string patch = ZstdFrame(next, old, {19});
  // The row lists no compressed form and the server gets only the patch, so the staged bytes can
  // have come from nowhere else.
  update::QueuedFile row{"Tool.bin",
                         std::to_string(next.size()),
                         "2024-05-06",
                         "10:20:30",
                         "/srv/",
                         "C:\\P\\",
                         Sha(next),
                         std::nullopt,
                         {}};
  row.patches.push_back({std::int64_t(patch.size()), Sha(patch), std::int64_t(old.size()), Sha(old),
                         "2024-01-02", "3:04:06"});
  server.AddFile("/srv/" + update::PatchName("Tool.bin", Sha(old)), patch);
  update::ReleasePlan plan;
  const std::string text = RunQueue(row, true, &plan);
  EXPECT_NE(text.find(".zpatch, staged"), std::string::npos) << text;
  // Fatal on failure, since the lines below index the first replacement.
  ASSERT_EQ(plan.replacements.size(), 1U);
  EXPECT_EQ(plan.replacements[0].target, kLocal);
  EXPECT_TRUE(ReadLocal(plan.replacements[0].part) == next);
  // The identity carries the digest of the finished file, not that of the patch it was made from.
  EXPECT_NE(plan.replacements[0].identity.find("sha256=" + update::Sha256Hex(Sha(next))),
            std::string::npos);
  EXPECT_TRUE(ReadLocal(kLocal) == old);  // until the commit
  EXPECT_TRUE(plan.stoppedBy.empty());
}

TEST_F(FormChoiceTest, AFileOver64MiBIsNotPatchedButComesCompressed) {
  const std::string big(65 << 20, 'b');
  WriteLocal(kLocal, old, oldStamp);
  const std::string compressed = ZstdFrame(big, {}, {3});
  update::QueuedFile row{"Tool.bin",
                         std::to_string(big.size()),
                         "2024-05-06",
                         "10:20:30",
                         "/srv/",
                         "C:\\P\\",
                         std::nullopt,
                         std::nullopt,
                         {}};
  row.compressed = update::CompressedForm{std::int64_t(compressed.size()), Sha(compressed)};
  // The base fields match the installed file exactly, so nothing but the new file's size, 65 MiB,
  // can rule this patch out. The patch itself is never put on the server, and the log must give
  // the size limit as the reason.
  row.patches.push_back(
      {10, Sha("x"), std::int64_t(old.size()), Sha(old), "2024-01-02", "3:04:06"});
  server.AddFile("/srv/Tool.bin.zst", compressed);
  const std::string text = RunQueue(row, false);
  EXPECT_NE(text.find("a patch is not used for files over 64 MiB"), std::string::npos) << text;
  EXPECT_NE(text.find("the compressed file Tool.bin.zst, installed"), std::string::npos) << text;
  EXPECT_TRUE(ReadLocal(kLocal) == big);
}

}  // namespace
}  // namespace tolvane::testing
