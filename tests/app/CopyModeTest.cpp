#include "app/CopyMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "tests/support/TempFolder.h"

namespace tolvane::app {
namespace {

// The POSIX file system under a temporary root, whose copies can be made to fail
// with given codes first.
class ScriptedFileSystem : public platform::PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;
  std::uint32_t CopyFile(const std::string& from, const std::string& to,
                         bool failIfExists) override {
    copies.push_back({from, to, failIfExists});
    if (!failures.empty()) {
      const std::uint32_t code = failures.front();
      failures.erase(failures.begin());
      return code;
    }
    if (alwaysFailWith != 0) return alwaysFailWith;
    return PosixFileSystem::CopyFile(from, to, failIfExists);
  }
  struct Copy {
    std::string from, to;
    bool failIfExists;
  };
  std::vector<Copy> copies;
  std::vector<std::uint32_t> failures;
  std::uint32_t alwaysFailWith = 0;
};

class RecordingClock : public platform::Clock {
 public:
  platform::LocalDate Today() const override { return {2024, 5, 6}; }
  platform::LocalTime LocalNow() const override { return {{2024, 5, 6}, 0, 0, 0, 0}; }
  std::chrono::steady_clock::time_point MonotonicNow() const override { return {}; }
  void Sleep(std::uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  std::vector<std::uint32_t> sleeps;
};

class RecordingShell : public platform::Shell {
 public:
  struct Launch {
    std::uintptr_t owner;
    std::string file, parameters, folder;
  };
  bool Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
            const std::string& folder) override {
    launches.push_back({owner, file, parameters, folder});
    return true;
  }
  std::vector<Launch> launches;
};

class CopyModeTest : public ::testing::Test {
 protected:
  // A file system whose current directory is `folder`, holding the given files.
  ScriptedFileSystem& MakeFs(const std::string& folder,
                             const std::vector<std::pair<std::string, std::string>>& files) {
    fs_ = std::make_unique<ScriptedFileSystem>(root_.path(), folder);
    for (const auto& [name, content] : files) {
      auto file = fs_->CreateOrTruncate(name);
      file->Write(content.data(), content.size());
      file->Close();
    }
    return *fs_;
  }
  std::string Content(const std::string& path) {
    return fs_->ReadWholeFile(path).value_or("<none>");
  }

  tolvane::testing::TempFolder root_;
  std::unique_ptr<ScriptedFileSystem> fs_;
  RecordingClock clock_;
  RecordingShell shell_;
};

TEST_F(CopyModeTest, WaitsThenPutsTheNextBuildInPlaceAndStartsItFromTheWorkingFolder) {
  auto& fs = MakeFs("C:\\Work\\Here", {{"C:\\Work\\Here\\Quendro.exe", "new build"},
                                       {"C:\\Work\\Here\\Tolvane.exe", "old"}});
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_), 0);

  EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000});
  ASSERT_EQ(fs.copies.size(), 1u);
  EXPECT_EQ(fs.copies[0].from, "C:\\Work\\Here\\Quendro.exe");
  EXPECT_EQ(fs.copies[0].to, "C:\\Work\\Here\\Tolvane.exe");
  EXPECT_FALSE(fs.copies[0].failIfExists);
  EXPECT_EQ(Content("C:\\Work\\Here\\Tolvane.exe"), "new build");
  EXPECT_EQ(Content("C:\\Work\\Here\\Quendro.exe"), "new build");
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].owner, 0u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Work\\Here\\Tolvane.exe");
  EXPECT_EQ(shell_.launches[0].parameters, "");
  EXPECT_EQ(shell_.launches[0].folder, "C:\\Work\\Here");
}

TEST_F(CopyModeTest, ADriveRootGetsNoDoubledSeparator) {
  auto& fs = MakeFs("C:\\", {{"C:\\Quendro.exe", "new"}});
  RunCopyMode(fs, clock_, shell_);
  ASSERT_EQ(fs.copies.size(), 1u);
  EXPECT_EQ(fs.copies[0].from, "C:\\Quendro.exe");
  EXPECT_EQ(fs.copies[0].to, "C:\\Tolvane.exe");
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Tolvane.exe");
  EXPECT_EQ(shell_.launches[0].folder, "C:\\");
}

TEST_F(CopyModeTest, WithoutANextBuildTheOldUpdaterIsStartedAllTheSame) {
  auto& fs = MakeFs("C:\\Work", {{"C:\\Work\\Tolvane.exe", "old"}});
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_), 0);
  EXPECT_EQ(fs.copies.size(), 1u);  // not found: no reason to try again
  EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000});
  EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), "old");
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Work\\Tolvane.exe");
}

TEST_F(CopyModeTest, AFileStillInUseIsTriedAgainEvery250Milliseconds) {
  auto& fs =
      MakeFs("C:\\Work", {{"C:\\Work\\Quendro.exe", "new"}, {"C:\\Work\\Tolvane.exe", "old"}});
  fs.failures = {platform::kErrorSharingViolation, platform::kErrorSharingViolation,
                 platform::kErrorSharingViolation};
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_), 0);
  EXPECT_EQ(clock_.sleeps, (std::vector<std::uint32_t>{1000, 250, 250, 250}));
  EXPECT_EQ(fs.copies.size(), 4u);
  EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), "new");
  EXPECT_EQ(shell_.launches.size(), 1u);
}

TEST_F(CopyModeTest, AFileInUseForMoreThanTenSecondsIsGivenUpAndTheOldOneStarted) {
  auto& fs =
      MakeFs("C:\\Work", {{"C:\\Work\\Quendro.exe", "new"}, {"C:\\Work\\Tolvane.exe", "old"}});
  fs.alwaysFailWith = platform::kErrorSharingViolation;
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_), 0);
  ASSERT_FALSE(clock_.sleeps.empty());
  EXPECT_EQ(clock_.sleeps.front(), 1000u);
  std::uint32_t retried = 0;
  for (std::size_t i = 1; i < clock_.sleeps.size(); ++i) {
    EXPECT_EQ(clock_.sleeps[i], 250u);
    retried += clock_.sleeps[i];
  }
  EXPECT_EQ(retried, 10000u);
  EXPECT_EQ(fs.copies.size(), clock_.sleeps.size());  // the first try, then one after each wait
  EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), "old");
  EXPECT_EQ(shell_.launches.size(), 1u);
}

TEST_F(CopyModeTest, OtherFailuresAreNotRetried) {
  for (const std::uint32_t code : {platform::kErrorAccessDenied, platform::kErrorPathNotFound}) {
    clock_.sleeps.clear();
    shell_.launches.clear();
    auto& fs = MakeFs("C:\\Work", {{"C:\\Work\\Quendro.exe", "new"}});
    fs.alwaysFailWith = code;
    EXPECT_EQ(RunCopyMode(fs, clock_, shell_), 0);
    EXPECT_EQ(fs.copies.size(), 1u) << code;
    EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000}) << code;
    EXPECT_EQ(shell_.launches.size(), 1u) << code;
  }
}

}  // namespace
}  // namespace tolvane::app
