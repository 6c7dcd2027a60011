// What only Windows shows: files that another program holds open, stamps in the
// zone's offset, and 8.3 short names.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fsutil/FileHelpers.h"
#include "platform/AsciiCase.h"
#include "platform/DosStamp.h"
#include "tests/fsutil/Sandbox.h"

namespace tolvane::platform {
namespace {

using testing::Sandbox;

// Holds a file open the way a running program holds its own file: no write sharing.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

TEST(Win32FileSystemTest, AFileInUseCannotBeOpenedForWritingOrDeleted) {
  Sandbox box;
  box.WriteFile(box.Path("busy.exe"), "12345");
  box.WriteFile(box.Path("free.exe"), "1");
  const HeldOpen held(box.Path("busy.exe"));
  ASSERT_TRUE(held.ok());

  try {
    box.fs().LengthOpenedForReadWrite(box.Path("busy.exe"));
    ADD_FAILURE() << "opened a file in use";
  } catch (const IoFailure& failure) {
    EXPECT_EQ(failure.code(), kErrorSharingViolation);
  }
  EXPECT_FALSE(box.fs().SetLocalDosStamp(box.Path("busy.exe"), 0x50210000u));
  EXPECT_TRUE(box.fs().LocalDosStamp(box.Path("busy.exe")).has_value());
  EXPECT_EQ(fsutil::GetFileSizeByName(box.fs(), box.Path("busy.exe")), 5);

  fsutil::DeleteFilesByMask(box.fs(), box.Path("*.exe"));
  EXPECT_TRUE(box.Exists(box.Path("busy.exe")));
  EXPECT_FALSE(box.Exists(box.Path("free.exe")));
}

// Run with TZ=Europe/Berlin in December (see CMakeLists.txt): a stamp converts with
// the offset of its own date, so a file stamped in July keeps matching its list row.
TEST(Win32FileSystemTest, StampsUseTheOffsetInForceOnTheirDate) {
  const char* zone = std::getenv("TZ");
  if (zone == nullptr || std::string(zone) != "Europe/Berlin")
    GTEST_SKIP() << "needs TZ=Europe/Berlin";
  Sandbox box;
  const struct {
    const char* what;
    std::uint32_t localStamp;  // 12:00:00 local
    int utcHour;
  } cases[] = {
      {"summer (CEST, UTC+2)", PackDosStamp({2026, 7, 15, 12, 0, 0}).value(), 10},
      {"winter (CET, UTC+1)", PackDosStamp({2026, 1, 15, 12, 0, 0}).value(), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    box.WriteFile(box.Path("f.txt"), "x");
    ASSERT_TRUE(box.fs().SetLocalDosStamp(box.Path("f.txt"), c.localStamp));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(box.Path("f.txt").c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME utc{};
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &utc));
    EXPECT_EQ(utc.wHour, c.utcHour);
    EXPECT_EQ(utc.wMinute, 0);
    EXPECT_EQ(box.fs().LocalDosStamp(box.Path("f.txt")), c.localStamp);
  }
}

TEST(Win32FileSystemTest, TheSandboxFolderItselfHasSizeZero) {
  Sandbox box;
  const std::string folder = box.dir().substr(0, box.dir().size() - 1);
  EXPECT_EQ(fsutil::GetFileSizeByName(box.fs(), folder), 0);
  EXPECT_TRUE(fsutil::DirectoryExists(box.fs(), folder));
}

// A short name ("RELEAS~1") is the same folder as its long name: the full path
// made of either spelling names it alike.
TEST(Win32FileSystemTest, FullLongPathResolvesShortNames) {
  Sandbox box;
  box.MakeFolder(box.Path("Release State Folder"));
  box.WriteFile(box.Path("Release State Folder\\State.txt"), "x");
  const std::string longFolder = box.Path("Release State Folder");
  char shortFolder[MAX_PATH];
  const DWORD length = GetShortPathNameA(longFolder.c_str(), shortFolder, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  ASSERT_NE(std::string(shortFolder).find('~'), std::string::npos) << shortFolder;
  const std::optional<std::string> full =
      box.fs().FullLongPath(std::string(shortFolder) + "\\.\\State.txt");
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(EqualIgnoringAsciiCase(*full, longFolder + "\\State.txt")) << *full;
}

}  // namespace
}  // namespace tolvane::platform
