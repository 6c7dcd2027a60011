// What only the POSIX stand-in has: its root and current directory, names in any
// letter case, time zones, and folders without write permission. The mapping of
// Windows paths onto the root has its own tests (RootedPathMapTest.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ios>
#include <optional>

#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "platform/posix/PosixFileSystem.h"
#include "testkit/TempFolder.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root and a file system over it whose current directory is
// C:\Work\Sub. The tests spell host paths by hand from root_, with the drive as a lower-case
// folder (c/Work/Sub), so the expectations do not lean on the path mapping.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    files_.emplace(root_, "C:\\Work\\Sub");
  }

  // Takes a host path below the root, with forward slashes, and leaves an empty file there,
  // missing parents included. A failed ASSERT_NE returns from this helper alone, so the calling
  // test carries on.
  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::FILE* f = std::fopen((root_ + "/" + relative).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // Declared first so that it is destroyed last, after the file system that works inside it.
  tolvane::testing::TempFolder folder_;
  std::string root_;
  std::optional<PosixFileSystem> files_;
};

TEST_F(PosixFileSystemTest, ConstructorMakesTheCurrentDirectory) {
  EXPECT_TRUE(fs::is_directory(root_ + "/c/Work/Sub"));
  EXPECT_EQ(files_->CurrentDirectory(), "C:\\Work\\Sub");
  EXPECT_EQ(files_->RootFolder(), root_);
  // A start directory needs both a drive and a root backslash: "Work" lacks the drive, "C:" the
  // backslash.
  EXPECT_THROW(PosixFileSystem(root_, "Work"), std::invalid_argument);
  EXPECT_THROW(PosixFileSystem(root_, "C:"), std::invalid_argument);
  EXPECT_EQ(PosixFileSystem(root_).CurrentDirectory(), "C:\\");
}

TEST_F(PosixFileSystemTest, OperationsFindNamesInAnotherCase) {
  Touch("c/Work/Mixed/Case.TXT");
  EXPECT_EQ(fsutil::GetFileSizeByName(*files_, "c:\\work\\mixed\\CASE.txt"), 0);
}

TEST_F(PosixFileSystemTest, SetCurrentDirectoryTakesRelativePathsAndRefusesNonFolders) {
  fs::create_directories(root_ + "/c/Work/Sub/Deeper");
  Touch("c/Work/Sub/file");
  files_->SetCurrentDirectory("deeper");
  // The current directory keeps the caller's spelling, "deeper", although the folder on disk is
  // "Deeper".
  EXPECT_EQ(files_->CurrentDirectory(), "C:\\Work\\Sub\\deeper");
  files_->SetCurrentDirectory("..\\..");
  EXPECT_EQ(files_->CurrentDirectory(), "C:\\Work");
  // Tried from C:\Work. A missing last name and a missing parent give different codes, and
  // Sub\file exists but is no folder, which gives 267.
  const struct {
    const char* path;
    std::uint32_t code;
  } cases[] = {
      {"missing", kErrorFileNotFound}, {"missing\\x", kErrorPathNotFound}, {"Sub\\file", 267}};
  for (const auto& c : cases) {
    try {
      files_->SetCurrentDirectory(c.path);
      ADD_FAILURE() << c.path;
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.code(), c.code) << c.path;
    }
  }
  // A refused change leaves the current directory as it was.
  EXPECT_EQ(files_->CurrentDirectory(), "C:\\Work");
}

TEST_F(PosixFileSystemTest, MissingDrivesAndBareServersNameNothing) {
  EXPECT_FALSE(files_->Attributes("Q:\\").has_value());
  EXPECT_EQ(files_->CreateFolder("Q:\\x"), kErrorPathNotFound);
  EXPECT_EQ(files_->CreateFolder("\\\\srv"), kErrorPathNotFound);
  EXPECT_EQ(files_->CreateFolder("\\\\srv\\share"), kErrorPathNotFound);
  EXPECT_FALSE(files_->Attributes("\\\\srv").has_value());
}

// A list's DFILE line may name any path. With a share in place (so that the
// stand-in's folder for network paths exists), none may reach a file beside the root.
TEST_F(PosixFileSystemTest, DotServerAndShareNamesStayInsideTheRoot) {
  Touch("inner/unc/srv/share/file.txt");
  Touch("beside-the-root.txt");
  PosixFileSystem inner(root_ + "/inner");
  fsutil::DeleteFilesByMask(inner, "\\\\..\\..\\*.*");
  EXPECT_TRUE(fs::exists(root_ + "/beside-the-root.txt"));
  EXPECT_FALSE(inner.Attributes("\\\\..\\..\\beside-the-root.txt").has_value());
  // The same call on a proper share does delete, so the file above survived because of its path
  // and not because the call does nothing.
  fsutil::DeleteFilesByMask(inner, "\\\\srv\\share\\*.*");
  EXPECT_FALSE(fs::exists(root_ + "/inner/unc/srv/share/file.txt"));
}

TEST_F(PosixFileSystemTest, TheDriveRootReportsNoDotEntries) {
  Touch("c/top.txt");
  std::vector<std::string> names;
  files_->FindEach("C:\\*", [&names](const FindEntry& entry) {
    names.push_back(entry.name);
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "Work"}));
}

TEST_F(PosixFileSystemTest, FindListsInUpperCaseNameOrder) {
  for (const char* name : {"b", "C", "a_", "A", "_z"}) Touch(std::string("c/Work/Sub/") + name);
  std::vector<std::string> names;
  files_->FindEach("*", [&names](const FindEntry& entry) {
    names.push_back(entry.name);
    return true;
  });
  // Comparing in upper case puts "_z" last, since '_' (0x5F) sorts after 'Z' (0x5A); in lower case
  // it would come before 'a' (0x61). "a_" follows "A" as the longer of two names with the same
  // start.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A", "a_", "b", "C", "_z"}));
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all, which the destructor restores with unsetenv; a TZ set to ""
  // is a different state.
  std::optional<std::string> old_;
};

TEST_F(PosixFileSystemTest, DosStampsAreInTheLocalTimeZone) {
  Touch("c/Work/Sub/f");
  const std::string host = root_ + "/c/Work/Sub/f";
  // UTIME_OMIT leaves the access time alone. The seconds are even because a DOS stamp counts in
  // steps of two.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  const auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
    return PackDosStamp({y, mo, d, h, mi, s}).value();
  };
  {
    const ScopedTimeZone zone("UTC0");
    EXPECT_EQ(files_->LocalDosStamp("f"), stamp(2023, 11, 14, 22, 13, 20));
  }
  {
    // POSIX zone strings count westward, so -9 lies east: 22:13:20 UTC plus nine hours is 07:13:20
    // on the next day. The same file object now gives another stamp, so the zone has to be looked
    // up at the call and not kept from construction.
    const ScopedTimeZone zone("XST-9");  // nine hours east of UTC
    EXPECT_EQ(files_->LocalDosStamp("f"), stamp(2023, 11, 15, 7, 13, 20));
    ASSERT_TRUE(files_->SetLocalDosStamp("f", stamp(2024, 1, 1, 9, 0, 0)));
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1704067200);  // 2024-01-01 00:00:00 UTC
  }
}

// A stamp converts with the offset of its own date: July in Berlin is UTC+2 even
// when the run happens in winter.
TEST_F(PosixFileSystemTest, DosStampsUseTheOffsetInForceOnTheirDate) {
  Touch("c/Work/Sub/f");
  const std::string host = root_ + "/c/Work/Sub/f";
  const ScopedTimeZone zone("Europe/Berlin");
  // Noon local time in both rows: two hours are taken off in July and one in January. One fixed
  // offset would fail one of the rows.
  const struct {
    std::uint32_t localNoon;
    time_t utc;
  } cases[] = {
      {PackDosStamp({2026, 7, 15, 12, 0, 0}).value(), 1784109600},  // 2026-07-15 10:00 UTC
      {PackDosStamp({2026, 1, 15, 12, 0, 0}).value(), 1768474800},  // 2026-01-15 11:00 UTC
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files_->SetLocalDosStamp("f", c.localNoon));
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.utc);
    EXPECT_EQ(files_->LocalDosStamp("f"), c.localNoon);
  }
}

// Windows refuses February 29 of a common year (Wine 8 takes it).
TEST_F(PosixFileSystemTest, SetLocalDosStampRefusesFebruary29OfACommonYear) {
  Touch("c/Work/Sub/f");
  const std::uint32_t leap = PackDosStamp({2024, 2, 29, 0, 0, 0}).value();
  // Packing accepts this date, or value() would throw here, so the refusal below comes from
  // SetLocalDosStamp.
  const std::uint32_t common = PackDosStamp({2021, 2, 29, 0, 0, 0}).value();
  EXPECT_TRUE(files_->SetLocalDosStamp("f", leap));
  EXPECT_FALSE(files_->SetLocalDosStamp("f", common));
  // The refused call has not touched the stamp set before it.
  EXPECT_EQ(files_->LocalDosStamp("f"), leap);
}

TEST_F(PosixFileSystemTest, AFolderWithoutWritePermissionRefusesNewFolders) {
  fs::create_directories(root_ + "/c/Locked");
  ASSERT_TRUE(files_->SetReadOnly("C:\\Locked", true));
  EXPECT_EQ(files_->CreateFolder("C:\\Locked\\x"), kErrorAccessDenied);
  try {
    // C:\Locked exists, so the chain fails on making x, and the system's error reaches the caller
    // as an InOutError with its code and text.
    fsutil::MakeDirChain(*files_, "C:\\Locked\\x\\y\\");
    ADD_FAILURE() << "nothing raised";
  } catch (const fsutil::InOutError& error) {
    EXPECT_EQ(error.ErrorCode(), 5u);
    EXPECT_STREQ(error.what(), "File access denied");
  }
}

TEST_F(PosixFileSystemTest, MakeDirChainBelowADriveRoot) {
  fsutil::MakeDirChain(*files_, "C:\\One\\Two\\");
  EXPECT_TRUE(fs::is_directory(root_ + "/c/One/Two"));
  // A part is made only if a backslash ends it. Without one, "Four" counts as a file name and just
  // C:\Three appears.
  fsutil::MakeDirChain(*files_, "C:\\Three\\Four");
  EXPECT_TRUE(fs::is_directory(root_ + "/c/Three"));
  EXPECT_FALSE(fs::exists(root_ + "/c/Three/Four"));
  // "C:\" ends at position 3 and is never made, even on a missing drive.
  EXPECT_THROW(fsutil::MakeDirChain(*files_, "Q:\\x\\"), fsutil::InOutError);
  EXPECT_FALSE(fs::exists(root_ + "/q"));
}

// The stand-in's installer: the owner writes, others read (mode 0755); a mode
// that lets others write is closed to 0755-like, the owner's bits kept; a file
// another user owns is theirs to change.
TEST_F(PosixFileSystemTest, TheInstallersFoldersAreWrittenByTheirOwnerAlone) {
  const auto mode = [this](const std::string& relative) {
    struct stat st {};
    EXPECT_EQ(::stat((root_ + "/" + relative).c_str(), &st), 0) << relative;
    return st.st_mode & 07777;
  };
  // With a usual umask of 022 even a folder asked for as 0777 would come out as 0755, so the mask
  // is cleared to show the mode CreateFolder itself settles on. The old mask goes back before the
  // ASSERT, which could leave the test early.
  const mode_t previous = ::umask(0);
  const bool made = files_->CreateFolder("C:\\Made") == 0;
  ::umask(previous);
  ASSERT_TRUE(made);
  EXPECT_EQ(mode("c/Made"), 0755u);

  // What counts is the write bit for others. 0775 lacks it and stays, group write included, while
  // 0777 has it and loses the group's write bit too. 0703 becomes 0701: only the 2 goes from the
  // last digit. 0555 gains nothing.
  const struct {
    mode_t before;
    mode_t after;
    bool tightened;
  } cases[] = {{0777, 0755, true},
               {0775, 0775, false},
               {0757, 0755, true},
               {0555, 0555, false},
               {0703, 0701, true}};
  // The rows share one folder, and chmod, which ignores the umask, sets the starting mode afresh
  // for each.
  for (const auto& c : cases) {
    fs::create_directories(root_ + "/c/Older");
    ::chmod((root_ + "/c/Older").c_str(), c.before);
    const SecuredFolder secured = files_->SecureFolder("C:\\Older");
    EXPECT_EQ(secured.tightened, c.tightened) << std::oct << c.before;
    EXPECT_EQ(mode("c/Older"), c.after) << std::oct << c.before;
  }

  Touch("c/Made/theirs.exe");
  EXPECT_TRUE(files_->OnlyInstallerMayWrite("C:\\Made\\theirs.exe"));
  // The skip ends the test here, after the checks above have run; chown to another user needs
  // root.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_EQ(::chown((root_ + "/c/Made/theirs.exe").c_str(), 4242, 4242), 0);
  EXPECT_FALSE(files_->OnlyInstallerMayWrite("C:\\Made\\theirs.exe"));
}

}  // namespace
}  // namespace tolvane::platform
