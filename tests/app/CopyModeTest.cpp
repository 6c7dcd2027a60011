#include "app/CopyMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/openssl/OpenSslReleaseSignature.h"
#include "platform/posix/PosixFileSystem.h"
#include "testkit/TempFolder.h"
#include "update/ReleaseState.h"

namespace tolvane::app {
namespace {

constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorIoDevice = 1117;

// Where the stand-in breaks the copy mode's swap.
enum class Step {
  kNone,
  kCreateCopy,    // the copy cannot be created: nothing written yet
  kMidWrite,      // the disk fills after a few bytes
  kLostBytes,     // the writes "succeed" but the last bytes never arrive
  kFlush,         // the flush to the disk fails
  kReadBack,      // the copy cannot be read back: just before the replace
  kReplace,       // the rename fails, or the process ends instead of renaming
  kAfterReplace,  // the process ends right after the rename
};

const char* Name(Step step) {
  switch (step) {
    case Step::kNone:
      return "none";
    case Step::kCreateCopy:
      return "create copy";
    case Step::kMidWrite:
      return "mid-write";
    case Step::kLostBytes:
      return "lost bytes";
    case Step::kFlush:
      return "flush";
    case Step::kReadBack:
      return "read back";
    case Step::kReplace:
      return "replace";
    case Step::kAfterReplace:
      return "after replace";
  }
  return "?";
}

// The process ends at this point (killed, power cut): nothing after it runs.
struct Killed {};

// The POSIX file system under a temporary root that fails, or stops the process,
// at one step of the copy; its replaces can also be made to fail with given codes.
class FaultyFileSystem : public platform::PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;

  Step at = Step::kNone;
  bool kill = false;
  std::vector<std::uint32_t> replaceFailures;  // the next replaces fail with these
  std::uint32_t replaceAlwaysFailsWith = 0;
  struct Replace {
    std::string from, to;
  };
  std::vector<Replace> replaces;

  std::unique_ptr<platform::WritableFile> CreateOrTruncate(const std::string& path) override {
    if (IsCopy(path) && at == Step::kCreateCopy) Fault(kErrorDiskFull);
    auto file = PosixFileSystem::CreateOrTruncate(path);
    if (!IsCopy(path)) return file;
    return std::make_unique<FaultyFile>(std::move(file), *this);
  }
  bool ReadBlocks(const std::string& path,
                  const std::function<bool(const char*, std::size_t)>& visit) override {
    if (IsCopy(path) && at == Step::kReadBack) {
      if (kill) throw Killed();
      return false;
    }
    return PosixFileSystem::ReadBlocks(path, visit);
  }
  std::uint32_t ReplaceFile(const std::string& from, const std::string& to) override {
    replaces.push_back({from, to});
    if (at == Step::kReplace) {
      if (kill) throw Killed();
      return kErrorIoDevice;
    }
    if (!replaceFailures.empty()) {
      const std::uint32_t code = replaceFailures.front();
      replaceFailures.erase(replaceFailures.begin());
      return code;
    }
    if (replaceAlwaysFailsWith != 0) return replaceAlwaysFailsWith;
    const std::uint32_t code = PosixFileSystem::ReplaceFile(from, to);
    if (at == Step::kAfterReplace) throw Killed();
    return code;
  }

  // The copy mode's copy: a part file, named as downloads name theirs.
  static bool IsCopy(const std::string& path) {
    return path.find("\\~tv") != std::string::npos && path.size() > 4 &&
           path.compare(path.size() - 4, 4, ".tmp") == 0;
  }

 private:
  void Fault(std::uint32_t code) {
    if (kill) throw Killed();
    throw platform::IoFailure(code);
  }

  class FaultyFile : public platform::WritableFile {
   public:
    FaultyFile(std::unique_ptr<platform::WritableFile> inner, FaultyFileSystem& fs)
        : inner_(std::move(inner)), fs_(fs) {}
    void Write(const char* data, std::size_t size) override {
      if (fs_.at == Step::kMidWrite) {
        inner_->Write(data, std::min<std::size_t>(size, 3));
        fs_.Fault(kErrorDiskFull);
      }
      if (fs_.at == Step::kLostBytes && size > 0) --size;
      inner_->Write(data, size);
    }
    void Flush() override {
      if (fs_.at == Step::kFlush) fs_.Fault(kErrorDiskFull);
      inner_->Flush();
    }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<platform::WritableFile> inner_;
    FaultyFileSystem& fs_;
  };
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

const std::string kNewBuild = "MZ the new build, whole";
const std::string kOldBuild = "MZ the old build";

class CopyModeTest : public ::testing::Test {
 protected:
  // A file system whose current directory is `folder`, holding the given files.
  FaultyFileSystem& MakeFs(const std::string& folder,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    clock_.sleeps.clear();
    shell_.launches.clear();
    fs_.reset();
    root_ = std::make_unique<tolvane::testing::TempFolder>();
    fs_ = std::make_unique<FaultyFileSystem>(root_->path(), folder);
    fs_->CreateFolder("C:\\Ombrix");
    fs_->CreateFolder("C:\\Ombrix\\Tessaline");
    for (const auto& [name, content] : files) {
      auto file = fs_->CreateOrTruncate(name);
      file->Write(content.data(), content.size());
      file->Close();
    }
    return *fs_;
  }
  // The usual installation: a next build and the old updater in C:\Work.
  FaultyFileSystem& MakeInstallation() {
    return MakeFs("C:\\Work",
                  {{"C:\\Work\\Quendro.exe", kNewBuild}, {"C:\\Work\\Tolvane.exe", kOldBuild}});
  }
  std::string Content(const std::string& path) {
    return fs_->ReadWholeFile(path).value_or("<none>");
  }
  // The names in C:\Work other than the two builds: a copy left behind.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    fs_->FindEach("C:\\Work\\*", [&names](const platform::FindEntry& e) {
      if (e.name != "." && e.name != ".." && e.name != "Quendro.exe" && e.name != "Tolvane.exe") {
        names.push_back(e.name);
      }
      return true;
    });
    return names;
  }
  std::string Log() { return Content("C:\\Ombrix\\Tessaline\\Tolvane.log"); }

  std::unique_ptr<tolvane::testing::TempFolder> root_;
  std::unique_ptr<FaultyFileSystem> fs_;
  RecordingClock clock_;
  RecordingShell shell_;
  const platform::OpenSslReleaseSignature unkeyed_{{}};
  const platform::OpenSslReleaseSignature keyed_{{platform::ReleaseKey{}}};
};

TEST_F(CopyModeTest, WaitsThenPutsTheNextBuildInPlaceAndStartsItFromTheWorkingFolder) {
  auto& fs = MakeFs("C:\\Work\\Here", {{"C:\\Work\\Here\\Quendro.exe", kNewBuild},
                                       {"C:\\Work\\Here\\Tolvane.exe", kOldBuild}});
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);

  EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000});
  ASSERT_EQ(fs.replaces.size(), 1u);
  EXPECT_TRUE(FaultyFileSystem::IsCopy(fs.replaces[0].from)) << fs.replaces[0].from;
  EXPECT_EQ(fs.replaces[0].from.rfind("C:\\Work\\Here\\~tv", 0), 0u) << fs.replaces[0].from;
  EXPECT_EQ(fs.replaces[0].to, "C:\\Work\\Here\\Tolvane.exe");
  EXPECT_EQ(Content("C:\\Work\\Here\\Tolvane.exe"), kNewBuild);
  // Removed by the new build's own run, once it runs.
  EXPECT_EQ(Content("C:\\Work\\Here\\Quendro.exe"), kNewBuild);
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].owner, 0u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Work\\Here\\Tolvane.exe");
  EXPECT_EQ(shell_.launches[0].parameters, "");
  EXPECT_EQ(shell_.launches[0].folder, "C:\\Work\\Here");
  EXPECT_NE(Log().find("copy mode: C:\\Work\\Here\\Quendro.exe put in place of "
                       "C:\\Work\\Here\\Tolvane.exe"),
            std::string::npos)
      << Log();
}

TEST_F(CopyModeTest, ADriveRootGetsNoDoubledSeparator) {
  auto& fs = MakeFs("C:\\", {{"C:\\Quendro.exe", "new"}});
  RunCopyMode(fs, clock_, shell_, unkeyed_);
  ASSERT_EQ(fs.replaces.size(), 1u);
  EXPECT_EQ(fs.replaces[0].from.rfind("C:\\~tv", 0), 0u) << fs.replaces[0].from;
  EXPECT_EQ(fs.replaces[0].to, "C:\\Tolvane.exe");
  EXPECT_EQ(Content("C:\\Tolvane.exe"), "new");
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Tolvane.exe");
  EXPECT_EQ(shell_.launches[0].folder, "C:\\");
}

TEST_F(CopyModeTest, WithoutANextBuildTheOldUpdaterIsStartedAllTheSame) {
  auto& fs = MakeFs("C:\\Work", {{"C:\\Work\\Tolvane.exe", kOldBuild}});
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);
  EXPECT_TRUE(fs.replaces.empty());
  EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000});
  EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), kOldBuild);
  EXPECT_TRUE(Leftovers().empty());
  ASSERT_EQ(shell_.launches.size(), 1u);
  EXPECT_EQ(shell_.launches[0].file, "C:\\Work\\Tolvane.exe");
  EXPECT_NE(Log().find("Tolvane.exe kept as it was: Quendro.exe could not be read"),
            std::string::npos)
      << Log();
}

// The swap broken at each of its steps, by an error or by the end of the process:
// Tolvane.exe is always a whole build, the next build stays for the next try, and
// that try (the next run hands off to the copy mode again) completes the update.
TEST_F(CopyModeTest, BrokenAtAnyStepTolvaneIsAWholeBuildAndTheNextTryCompletesTheUpdate) {
  for (const Step step : {Step::kCreateCopy, Step::kMidWrite, Step::kLostBytes, Step::kFlush,
                          Step::kReadBack, Step::kReplace, Step::kAfterReplace}) {
    for (const bool kill : {false, true}) {
      if (step == Step::kAfterReplace && !kill) continue;  // that is the plain success
      if (step == Step::kLostBytes && kill) continue;      // no point to stop at
      SCOPED_TRACE(std::string(Name(step)) + (kill ? ", killed" : ", failed"));
      auto& fs = MakeInstallation();
      fs.at = step;
      fs.kill = kill;
      bool killed = false;
      try {
        RunCopyMode(fs, clock_, shell_, unkeyed_);
      } catch (const Killed&) {
        killed = true;
      }
      EXPECT_EQ(killed, kill);
      EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"),
                step == Step::kAfterReplace ? kNewBuild : kOldBuild);
      EXPECT_EQ(Content("C:\\Work\\Quendro.exe"), kNewBuild);
      if (!kill) {
        // A failure cleans up after itself and starts the old build as ever.
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
        ASSERT_EQ(shell_.launches.size(), 1u);
        EXPECT_EQ(shell_.launches[0].file, "C:\\Work\\Tolvane.exe");
        EXPECT_NE(Log().find("Tolvane.exe kept as it was: "), std::string::npos) << Log();
      }

      fs.at = Step::kNone;
      shell_.launches.clear();
      EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);
      EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), kNewBuild);
      EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
      EXPECT_EQ(shell_.launches.size(), 1u);
    }
  }
}

TEST_F(CopyModeTest, AFileStillHeldIsTriedAgainEvery250Milliseconds) {
  // A file held open answers a sharing violation; a running program's file, access denied.
  for (const std::uint32_t code :
       {platform::kErrorSharingViolation, platform::kErrorAccessDenied}) {
    SCOPED_TRACE(code);
    auto& fs = MakeInstallation();
    fs.replaceFailures = {code, code, code};
    EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);
    EXPECT_EQ(clock_.sleeps, (std::vector<std::uint32_t>{1000, 250, 250, 250}));
    EXPECT_EQ(fs.replaces.size(), 4u);
    EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), kNewBuild);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(shell_.launches.size(), 1u);
  }
}

TEST_F(CopyModeTest, AFileHeldForMoreThanTenSecondsIsGivenUpAndTheOldOneStarted) {
  auto& fs = MakeInstallation();
  fs.replaceAlwaysFailsWith = platform::kErrorSharingViolation;
  EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);
  ASSERT_FALSE(clock_.sleeps.empty());
  EXPECT_EQ(clock_.sleeps.front(), 1000u);
  std::uint32_t retried = 0;
  for (std::size_t i = 1; i < clock_.sleeps.size(); ++i) {
    EXPECT_EQ(clock_.sleeps[i], 250u);
    retried += clock_.sleeps[i];
  }
  EXPECT_EQ(retried, 10000u);
  EXPECT_EQ(fs.replaces.size(), clock_.sleeps.size());  // the first try, then one after each wait
  EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), kOldBuild);
  EXPECT_EQ(Content("C:\\Work\\Quendro.exe"), kNewBuild);
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_EQ(shell_.launches.size(), 1u);
}

TEST_F(CopyModeTest, OtherReplaceFailuresAreNotRetried) {
  for (const std::uint32_t code : {platform::kErrorPathNotFound, kErrorIoDevice}) {
    SCOPED_TRACE(code);
    auto& fs = MakeInstallation();
    fs.replaceAlwaysFailsWith = code;
    EXPECT_EQ(RunCopyMode(fs, clock_, shell_, unkeyed_), 0);
    EXPECT_EQ(fs.replaces.size(), 1u);
    EXPECT_EQ(clock_.sleeps, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), kOldBuild);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(shell_.launches.size(), 1u);
  }
}

// With release keys, the run that accepted the next build kept its digest beside
// its size and stamp; the copy must have it. A kept line about an earlier file of
// that name (another size or stamp), or none at all, leaves the length check alone.
TEST_F(CopyModeTest, WithReleaseKeysTheCopyMustBeTheBuildTheRunVerified) {
  const auto digestOf = [this](const std::string& bytes) {
    auto hash = keyed_.NewSha256();
    hash->Update(bytes.data(), bytes.size());
    return hash->Finish().value();
  };
  enum class Kept { kNone, kThisBuild, kOtherBytes, kEarlierFile };
  const struct {
    const char* name;
    Kept kept;
    bool keyed;
    bool replaced;
  } cases[] = {
      {"the verified build", Kept::kThisBuild, true, true},
      {"other bytes than verified", Kept::kOtherBytes, true, false},
      // Put there after the run verified its file: never the length alone.
      {"a line about an earlier file", Kept::kEarlierFile, true, false},
      {"nothing kept", Kept::kNone, true, false},
      {"without keys, nothing is read", Kept::kOtherBytes, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fs = MakeInstallation();
    if (c.kept != Kept::kNone) {
      update::CheckedFile file{
          static_cast<std::int64_t>(kNewBuild.size()),
          fs.LocalDosStamp("C:\\Work\\Quendro.exe").value(),
          digestOf(c.kept == Kept::kOtherBytes ? "MZ another build" : kNewBuild)};
      if (c.kept == Kept::kEarlierFile) file.stamp ^= 1u << 16;  // another day
      update::ReleaseState state;
      state.RecordChecked("c:\\work\\QUENDRO.EXE", file);
      ASSERT_TRUE(state.Save(fs));
    }
    RunCopyMode(fs, clock_, shell_, c.keyed ? keyed_ : unkeyed_);
    EXPECT_EQ(Content("C:\\Work\\Tolvane.exe"), c.replaced ? kNewBuild : kOldBuild);
    EXPECT_EQ(Content("C:\\Work\\Quendro.exe"), kNewBuild);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(shell_.launches.size(), 1u);
    if (!c.replaced) {
      const char* why = c.kept == Kept::kOtherBytes
                            ? "the copy is not the next build the run verified"
                            : "no digest verified by the run is kept for Quendro.exe";
      EXPECT_NE(Log().find(why), std::string::npos) << Log();
    }
  }
}

}  // namespace
}  // namespace tolvane::app
