// Releases (lists with a SERIAL line) that install whole or not at all: staged,
// then committed, against a row that fails, a busy file and a killed commit.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/update/RunScenarioFixture.h"
#include "update/Places.h"
#include "update/ReleaseCommit.h"
#include "update/ReleaseJournal.h"

namespace tolvane::testing {
namespace {

// --- A release installs whole or not at all ----------------------------------

// A release (a list with a SERIAL line) that changes three files in two folders
// and deletes a fourth, against an installation of the release before it.
template <class B>
class WholeRelease : public RunScenario<B> {
 protected:
  static constexpr const char* kLegacy = "C:\\Ombrix\\Tessaline\\legacy.dll";
  static std::string Local(const Listed& file) {
    return std::string(kProduct) + (&file == &kTable ? "data\\" : "") + file.name;
  }

  void InstallOldRelease() {
    this->InstallMainClient("MZ main client 1.0");
    this->WriteLocal(Local(kReadme), "read me, 1.0", this->Stamp(2022, 1, 1, 8, 0, 0));
    this->WriteLocal(Local(kTable), "old table", this->Stamp(2022, 1, 1, 8, 0, 0));
    this->WriteLocal(kLegacy, "legacy library", this->Stamp(2022, 1, 1, 8, 0, 0));
  }
  // The installation, whole: "old", "new", or "mixed".
  std::string Which() {
    const auto client = this->ReadLocal(Local(kClient));
    const auto readme = this->ReadLocal(Local(kReadme));
    const auto table = this->ReadLocal(Local(kTable));
    const auto legacy = this->ReadLocal(kLegacy);
    if (client == "MZ main client 1.0" && readme == "read me, 1.0" && table == "old table" &&
        legacy == "legacy library") {
      return "old";
    }
    if (client == kClient.content && readme == kReadme.content && table == kTable.content &&
        !legacy) {
      return "new";
    }
    return "mixed";
  }
  // The release; without the table's file, its row names a file the server lacks.
  void ServeNewRelease(bool withTable = true) {
    this->ServeRelease("SERIAL 1\r\nDFILE " + std::string(kLegacy) + "\r\n");
    if (!withTable) {
      this->NextRun();
      this->server().AddFile("/Tessaline/bin/" + kClient.name, kClient.content);
      this->server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
      this->server().AddFolder("/Tessaline/data");
      this->server().AddFile(kList, std::string("SERIAL 1\r\nSPATH /Tessaline/bin\r\n") +
                                        "CPATH C:\\Ombrix\\Tessaline\r\n" + kClient.Line() +
                                        "\r\n" + kReadme.Line() +
                                        "\r\nSPATH /Tessaline/data/\r\n"
                                        "MKDIR C:\\Ombrix\\Tessaline\\data\\\r\n"
                                        "CPATH C:\\Ombrix\\Tessaline\\data\\\r\n" +
                                        kTable.Line() + "\r\nDFILE " + kLegacy + "\r\n");
    }
  }
  void NextRun() {
    this->shell.launches.clear();
    this->host = FakeWindowHost();
    this->backend_ = std::make_unique<B>(this->host);
  }
  std::string Log() { return this->ReadLocal(update::kRunLog).value_or(""); }
  std::size_t Fetches(const Listed& file) { return this->CountOf("RETR " + file.name); }
};

TYPED_TEST_SUITE(WholeRelease, Backends, BackendNames);

TYPED_TEST(WholeRelease, ACompleteReleaseEndsAsFileByFileWouldAndLeavesNothingBehind) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->fs.LocalDosStamp(this->Local(kTable)), kTable.Stamp());
  EXPECT_TRUE(this->window->run().release());
  EXPECT_NE(this->Log().find("release committed: 3 files replaced, 1 deleted"), std::string::npos);
  EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
  this->ExpectNoPartFiles();
}

// Whatever stops a row before the commit, nothing of the release goes in, the main
// client starts on the old release, and the rows that arrived whole stay staged:
// the next run fetches only what is still missing, then commits.
TYPED_TEST(WholeRelease, ARowThatFailsLeavesTheOldReleaseWholeAndTheNextRunFetchesOnlyTheRest) {
  const std::string table = "/Tessaline/data/" + kTable.name;
  const struct {
    const char* what;
    std::function<void(Backend&, HashCountingFileSystem&)> fault;
    bool othersKept;  // the other rows' staged files wait for the next run
  } cases[] = {
      {"missing on the server", [](Backend&, HashCountingFileSystem&) {}, true},
      {"cut", [&](Backend& b, HashCountingFileSystem&) { b.BreakAfter(table, 3); }, true},
      {"short", [&](Backend& b, HashCountingFileSystem&) { b.Truncate(table, 3); }, true},
      {"of another length",
       [&](Backend& b, HashCountingFileSystem&) { b.AddFile(table, "tabular data, longer"); },
       true},
      {"no room for the release", [](Backend&, HashCountingFileSystem& fs) { fs.freeSpace = 20; },
       false},
      {"the disk fills up",
       [](Backend&, HashCountingFileSystem& fs) {
         fs.writeQuota = static_cast<std::int64_t>(kClient.content.size() + 3);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->NextRun();
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->InstallOldRelease();
    this->ServeNewRelease(std::string(c.what) != "missing on the server");
    c.fault(this->server(), this->fs);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->Which(), "old");
    EXPECT_NE(this->Log().find("release not "), std::string::npos);
    EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
    EXPECT_EQ(this->LocalExists(update::PartFileOf(this->Local(kClient))), c.othersKept);
    // The row the disk could not hold keeps no part file taking up its space.
    const bool diskFilled = this->fs.writeQuota.has_value();
    EXPECT_EQ(this->LocalExists(update::PartFileOf(this->Local(kReadme))),
              c.othersKept && !diskFilled);

    this->fs.freeSpace.reset();
    this->fs.writeQuota.reset();
    this->NextRun();
    this->ServeNewRelease();
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->Which(), "new");
    EXPECT_EQ(this->Fetches(kClient), c.othersKept ? 0u : 1u);
    EXPECT_EQ(this->Fetches(kReadme), c.othersKept && !diskFilled ? 0u : 1u);
    EXPECT_EQ(this->Fetches(kTable), 1u);
    this->ExpectNoPartFiles();
    this->fs.DeleteFile(update::kRunLog);
  }
}

// A file another program holds open: no error box, the main client starts on the
// old release, the log names the file; once it is free the next run commits what
// it staged without fetching it again.
TYPED_TEST(WholeRelease, ABusyFileLeavesTheOldReleaseAndTheNextRunCommitsWithoutFetching) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->fs.busy = {this->Local(kReadme)};
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "old");
  EXPECT_NE(
      this->Log().find("release not committed: " + this->Local(kReadme) + " is busy (error 32)"),
      std::string::npos);
  ASSERT_TRUE(this->window->run().commit());
  EXPECT_EQ(this->window->run().commit()->result, update::CommitOutcome::Result::kRolledBack);

  this->fs.busy.clear();
  this->NextRun();
  this->ServeNewRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->Fetches(kClient) + this->Fetches(kReadme) + this->Fetches(kTable), 0u);
  this->ExpectNoPartFiles();
}

// A run killed in the middle of its commit; the next start finds no server, yet
// finishes the commit before it starts the main client.
TYPED_TEST(WholeRelease, AStartWithNoServerFinishesACommitAKilledRunLeft) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->fs.busy = {this->Local(kTable)};
  this->Run();  // everything staged, nothing committed
  ASSERT_EQ(this->Which(), "old");
  this->fs.busy.clear();

  // The same commit, stopped after the journal and two renames.
  update::ReleasePlan plan;
  for (const Listed* file : {&kClient, &kReadme, &kTable}) {
    plan.replacements.push_back({update::PartFileOf(this->Local(*file)), this->Local(*file)});
  }
  plan.deletions = {this->kLegacy};
  this->fs.changesLeft = 3;
  update::ReleaseCommit(this->fs, this->clock, nullptr).Commit(plan, std::nullopt);
  this->fs.changesLeft = -1;
  ASSERT_EQ(this->Which(), "mixed");

  this->NextRun();
  this->server().Unreachable();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + "Vossik.exe"), kClient.content);
  EXPECT_NE(this->Log().find("interrupted commit completed"), std::string::npos);
  EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
}

}  // namespace
}  // namespace tolvane::testing
