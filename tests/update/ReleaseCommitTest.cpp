// A release's commit against the file system stand-in: stopped at every change it
// makes (as a killed run stops), then a start that finishes or undoes it; a busy
// target at every position; the journal's format. Whatever happens, the
// installation is the whole old release or the whole new one, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/DosWildcard.h"
#include "platform/posix/PosixFileSystem.h"
#include "testkit/FixedClock.h"
#include "testkit/TempFolder.h"
#include "tests/update/RunFixture.h"
#include "update/Places.h"
#include "update/ReleaseCommit.h"
#include "update/ReleaseJournal.h"

namespace tolvane::testing {
namespace {

using update::CommitOutcome;
using Result = CommitOutcome::Result;

constexpr const char* kCore = "C:\\Ombrix\\Tessaline\\core.dll";
constexpr const char* kNet = "C:\\Ombrix\\Tessaline\\bin\\net.dll";
constexpr const char* kReadme = "C:\\Ombrix\\Tessaline\\readme.txt";       // new in the release
constexpr const char* kLegacy = "C:\\Ombrix\\Tessaline\\bin\\legacy.dll";  // deleted by it

// Each file as the old and the new release have it (nothing: not in that release).
const std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>>
    kReleases = {
        {kCore, {"core 1", "core 2, longer"}},
        {kNet, {"net 1", "net 2"}},
        {kReadme, {std::nullopt, "read me"}},
        {kLegacy, {"legacy", std::nullopt}},
};

// An installation of the old release with the new one staged beside it.
class Installation {
 public:
  Installation() : fs(root.path() + "/disk", "C:\\Work") {
    for (const auto& [path, versions] : kReleases) {
      if (versions.first) Write(path, *versions.first);
      if (versions.second) Write(update::PartFileOf(path), *versions.second);
    }
    plan.replacements = {{update::PartFileOf(kCore), kCore},
                         {update::PartFileOf(kNet), kNet},
                         {update::PartFileOf(kReadme), kReadme}};
    plan.deletions = {kLegacy};
  }

  void Write(const std::string& path, const std::string& content) {
    const std::string folder = update::FolderOf(path);
    std::filesystem::create_directories(fs.HostPath(folder));
    auto file = fs.PosixFileSystem::CreateOrTruncate(path);
    file->Write(content.data(), content.size());
    file->Close();
  }
  std::optional<std::string> Read(const std::string& path) { return fs.ReadWholeFile(path); }

  // Which release the installation is, whole: "old", "new", or "mixed".
  std::string Which() {
    bool old = true, fresh = true;
    for (const auto& [path, versions] : kReleases) {
      const std::optional<std::string> now = Read(path);
      old = old && now == versions.first;
      fresh = fresh && now == versions.second;
    }
    return old ? "old" : fresh ? "new" : "mixed";
  }
  // The files the release staged are all still there, ready for the next commit.
  bool StagedKept() {
    for (const auto& [path, versions] : kReleases) {
      if (versions.second && Read(update::PartFileOf(path)) != versions.second) return false;
    }
    return true;
  }
  // Nothing of the commit is left beside the files but what the next one needs.
  void ExpectNoBackups() {
    for (const char* folder : {"C:\\Ombrix\\Tessaline\\*", "C:\\Ombrix\\Tessaline\\bin\\*"}) {
      fs.FindEach(folder, [](const platform::FindEntry& e) {
        EXPECT_FALSE(platform::DosWildcardMatch(update::kBackupMask, e.name)) << e.name;
        return true;
      });
    }
  }

  CommitOutcome Commit() {
    update::ReleaseCommit commit(fs, clock, [this] { ++served; });
    return commit.Commit(plan, std::nullopt);
  }
  CommitOutcome Recover(bool& found) {
    update::ReleaseCommit commit(fs, clock, [this] { ++served; });
    return commit.Recover(found);
  }

  TempFolder root;
  StoppingFileSystem fs;
  FixedClock clock;
  update::ReleasePlan plan;
  int served = 0;
};

class ReleaseCommitTest : public ::testing::Test, public Installation {};

TEST_F(ReleaseCommitTest, ACommitPutsTheWholeReleaseInPlaceAndLeavesNothingBehind) {
  const CommitOutcome outcome = Commit();
  EXPECT_EQ(outcome.result, Result::kCommitted);
  EXPECT_EQ(outcome.replaced, 3u);
  EXPECT_EQ(outcome.deleted, 1u);
  EXPECT_EQ(Which(), "new");
  EXPECT_FALSE(fs.Attributes(update::kCommitJournal));
  for (const auto& [path, versions] : kReleases) {
    EXPECT_FALSE(fs.Attributes(update::PartFileOf(path))) << path;
  }
  ExpectNoBackups();
}

// The commit stopped after each of its changes in turn (the journal's writing, each
// rename, each backup's deletion), then a start with no server: the installation is
// whole, old or new, and the start leaves no journal behind.
TEST_F(ReleaseCommitTest, AStartAfterACommitStoppedAtAnyChangeLeavesOneWholeRelease) {
  // How many changes a whole commit makes.
  Commit();
  const int total = fs.changesMade;
  ASSERT_GT(total, 8);

  std::set<std::string> seen;
  for (int stopAt = 0; stopAt < total; ++stopAt) {
    SCOPED_TRACE("stopped after " + std::to_string(stopAt) + " of " + std::to_string(total));
    Installation fresh;
    fresh.fs.changesLeft = stopAt;
    fresh.Commit();
    fresh.fs.changesLeft = -1;
    // Then also a staged file lost before the start (a cleaner, a user): what is
    // left of the commit can only be undone.
    {
      Installation lost;
      lost.fs.changesLeft = stopAt;
      lost.Commit();
      lost.fs.changesLeft = -1;
      bool lostOne = false;
      for (const auto& [path, versions] : kReleases) {
        if (!lostOne && versions.second && lost.fs.Attributes(update::PartFileOf(path))) {
          lostOne = lost.fs.DeleteFile(update::PartFileOf(path));
        }
      }
      bool found = false;
      const CommitOutcome recovered = lost.Recover(found);
      const std::string after = lost.Which();
      EXPECT_NE(after, "mixed") << "a staged file lost";
      EXPECT_NE(recovered.result, Result::kStuck);
      if (lostOne && found) {
        EXPECT_EQ(after, "old") << "a staged file lost";
        // The log can say which file made the start undo the commit.
        EXPECT_EQ(recovered.why, "the staged file is gone");
        EXPECT_FALSE(recovered.path.empty());
      }
      EXPECT_FALSE(lost.fs.Attributes(update::kCommitJournal));
    }

    bool found = false;
    const CommitOutcome recovered = fresh.Recover(found);
    const std::string after = fresh.Which();
    seen.insert(after);
    EXPECT_NE(after, "mixed");
    EXPECT_NE(recovered.result, Result::kStuck);
    EXPECT_FALSE(fresh.fs.Attributes(update::kCommitJournal));
    EXPECT_FALSE(fresh.fs.Attributes(update::kCommitJournalNext));
    fresh.ExpectNoBackups();
    if (after == "old") {
      // Undone, or never begun: the staged files wait for the next run's commit.
      EXPECT_TRUE(fresh.StagedKept());
      EXPECT_EQ(fresh.Commit().result, Result::kCommitted);
      EXPECT_EQ(fresh.Which(), "new");
    }
  }
  // Stopped early it is undone, stopped late it is finished.
  EXPECT_EQ(seen, (std::set<std::string>{"old", "new"}));
}

// A target another program holds open, at each position of the commit: tried
// again for about 2 s while the window is served, then the commit is undone; once
// the file is free the next commit goes in whole.
TEST_F(ReleaseCommitTest, ABusyTargetAnywhereUndoesTheCommitAndTheNextOneGoesIn) {
  for (const char* busy : {kCore, kNet, kReadme, kLegacy}) {
    SCOPED_TRACE(busy);
    Installation fresh;
    fresh.fs.busy = {busy};
    const CommitOutcome outcome = fresh.Commit();
    EXPECT_EQ(outcome.result, Result::kRolledBack);
    EXPECT_EQ(outcome.path, busy);
    EXPECT_EQ(outcome.error, platform::kErrorSharingViolation);
    EXPECT_EQ(fresh.Which(), "old");
    EXPECT_TRUE(fresh.StagedKept());
    EXPECT_FALSE(fresh.fs.Attributes(update::kCommitJournal));
    fresh.ExpectNoBackups();
    // Bounded: about 2 s of 100 ms waits, the window served at each.
    EXPECT_GE(fresh.served, 19);
    EXPECT_LE(fresh.clock.slept.size(), 21u);

    fresh.fs.busy.clear();
    EXPECT_EQ(fresh.Commit().result, Result::kCommitted);
    EXPECT_EQ(fresh.Which(), "new");
  }
}

// A loaded library or a running program can be renamed but not deleted: its old
// file stays aside, listed in the journal, and a later start deletes it once free.
TEST_F(ReleaseCommitTest, AnOldFileStillInUseIsDeletedByALaterStart) {
  // Renames of it pass; only its deletion fails, as Windows does for a mapped image.
  class InUse : public StoppingFileSystem {
   public:
    using StoppingFileSystem::StoppingFileSystem;
    bool DeleteFile(const std::string& path) override {
      if (path.find("~tv") != std::string::npos && held) {
        if (const auto text = ReadWholeFile(path); text && *text == "net 1") return false;
      }
      return StoppingFileSystem::DeleteFile(path);
    }
    bool held = true;
  } inUse(root.path() + "/disk", "C:\\Work");

  update::ReleaseCommit commit(inUse, clock, nullptr);
  const CommitOutcome outcome = commit.Commit(plan, std::nullopt);
  EXPECT_EQ(outcome.result, Result::kCommitted);
  EXPECT_EQ(outcome.backupsInUse, 1u);
  EXPECT_EQ(Which(), "new");
  ASSERT_TRUE(inUse.Attributes(update::kCommitJournal));

  bool found = false;
  EXPECT_EQ(commit.Recover(found).backupsInUse, 1u);
  EXPECT_TRUE(found);
  // A release committed meanwhile still goes in beside it.
  Write(update::PartFileOf(kNet), "net 3");
  update::ReleasePlan next;
  next.replacements = {{update::PartFileOf(kNet), kNet}};
  EXPECT_EQ(commit.Commit(next, std::nullopt).result, Result::kCommitted);
  EXPECT_EQ(Read(kNet), "net 3");

  inUse.held = false;
  EXPECT_EQ(commit.Recover(found).backupsInUse, 0u);
  EXPECT_FALSE(inUse.Attributes(update::kCommitJournal));
  ExpectNoBackups();
}

TEST_F(ReleaseCommitTest, AStagedFileThatIsGoneStopsTheCommitBeforeAnyChange) {
  fs.DeleteFile(update::PartFileOf(kNet));
  const CommitOutcome outcome = Commit();
  EXPECT_EQ(outcome.result, Result::kRolledBack);
  EXPECT_EQ(outcome.path, update::PartFileOf(kNet));
  EXPECT_EQ(Read(kCore), "core 1");
  EXPECT_EQ(Read(kLegacy), "legacy");
  EXPECT_FALSE(fs.Attributes(update::kCommitJournal));
}

TEST(CommitJournalFormat, ReadsBackWhatItWritesAndRefusesAnythingElse) {
  update::CommitJournal journal;
  journal.steps = {
      {update::CommitStep::Kind::kReplace, "C:\\a\\~tv1.tmp", "C:\\a\\~tv1.b00", "C:\\a\\b c.dll"},
      {update::CommitStep::Kind::kReplace, "C:\\a\\~tv2.tmp", "", "C:\\a\\new.txt"},
      {update::CommitStep::Kind::kDelete, "", "C:\\a\\~tv3.b00", "C:\\a\\old.dll"}};
  journal.leftovers = {"C:\\a\\~tv4.b01"};
  const std::string text = journal.Text();
  const auto back = update::CommitJournal::Parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->steps, journal.steps);
  EXPECT_EQ(back->leftovers, journal.leftovers);
  EXPECT_FALSE(back->done);

  for (const std::string& bad : std::vector<std::string>{
           std::string(),
           text.substr(0, text.size() - 1),  // a torn last line
           "Tolvane release commit 2\r\nstate done\r\n",
           "Tolvane release commit 1\r\nstate maybe\r\n",
           "Tolvane release commit 1\r\nstate done\r\nreplace\ta\tb\r\n",
           "Tolvane release commit 1\r\nstate done\r\nrename\ta\tb\tc\r\n",
           "Tolvane release commit 1\r\nstate done\r\ndelete\t\tc\r\n",
       }) {
    EXPECT_FALSE(update::CommitJournal::Parse(bad)) << bad;
  }
}

}  // namespace
}  // namespace tolvane::testing
