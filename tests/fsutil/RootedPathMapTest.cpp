// The mapping of Windows paths onto the stand-in file system's root: drives,
// network paths, relative paths, names Win32 trims or refuses, and letter case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/RootedPathMap.h"
#include "testkit/TempFolder.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Checks the mapping alone, with C:\Work\Sub as the current directory. Many of the paths have
// nothing on disk, as a path can be mapped before its file exists.
class RootedPathMapTest : public ::testing::Test {
 protected:
  void SetUp() override { paths_.emplace(root_, "C:\\Work\\Sub"); }

  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::FILE* f = std::fopen((root_ + "/" + relative).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  // The host path, or empty when the Windows path names nothing.
  std::string Host(const std::string& winPath) const {
    const MappedPath mapped = paths_->Map(winPath);
    // A valid path starts with root_, so an empty string cannot be mistaken for one.
    return mapped.invalid != 0 ? std::string() : mapped.host;
  }

  // Must stay above root_, whose initialiser reads it: members are set up in the order of their
  // declaration.
  testing::TempFolder folder_;
  const std::string root_ = folder_.path();
  std::optional<RootedPathMap> paths_;
};

TEST_F(RootedPathMapTest, WindowsPathsMapOntoTheRoot) {
  fs::create_directories(root_ + "/d");
  // "\a" takes the current drive. "C:file.txt" starts in the current directory, but "D:file.txt"
  // at the root of D:, as the current directory is on C:. ".." stops at the drive root, so
  // C:\..\..\a is c/a. Trailing dots and spaces drop off each name, and a closing backslash is
  // kept as a slash.
  const struct {
    const char* win;
    std::string host;  // relative to the root; "-" when the path names nothing
  } cases[] = {
      {"C:\\a\\b", "c/a/b"},
      {"c:\\a\\b\\", "c/a/b/"},
      {"D:\\x", "d/x"},
      {"\\a", "c/a"},
      {"\\", "c"},
      {"C:\\", "c"},
      {"file.txt", "c/Work/Sub/file.txt"},
      {".\\file.txt", "c/Work/Sub/file.txt"},
      {"..\\file.txt", "c/Work/file.txt"},
      {"C:file.txt", "c/Work/Sub/file.txt"},
      {"D:file.txt", "d/file.txt"},
      {"C:\\..\\..\\a", "c/a"},
      {"C:\\a\\.\\b\\..\\c", "c/a/c"},
      {"C:\\a//b", "c/a/b"},
      {"C:\\a. \\b..", "c/a/b"},
      {"\\\\srv\\share\\x", "unc/srv/share/x"},
      {"\\\\srv", "-"},
      {"\\\\..\\..\\x", "-"},
      {"\\\\.\\share\\x", "-"},
      {"\\\\srv\\..\\x", "-"},
      {"", "-"},
      {"C:\\a\\b?", "-"},
      {"C:\\a*\\b", "-"},
      {"C:\\a:b", "-"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.host == "-" ? std::string() : root_ + "/" + c.host;
    EXPECT_EQ(Host(c.win), expected) << c.win;
  }
}

TEST_F(RootedPathMapTest, NamesResolveWithoutRegardToCase) {
  Touch("c/Work/Mixed/Case.TXT");
  // Two folders that differ only in case, which needs a host file system that tells them apart.
  // Each holds a different file, so a mix-up would show in the results below.
  Touch("c/Work/Exact/one");
  Touch("c/Work/EXACT/two");
  EXPECT_EQ(Host("c:\\WORK\\mixed\\case.txt"), root_ + "/c/Work/Mixed/Case.TXT");
  // From the first name not found on disk, the caller's spelling stands: "new\x" is kept as given.
  EXPECT_EQ(Host("C:\\work\\MIXED\\new\\x"), root_ + "/c/Work/Mixed/new/x");
  // An exact match wins over one that differs in case.
  EXPECT_EQ(Host("C:\\Work\\EXACT\\two"), root_ + "/c/Work/EXACT/two");
  EXPECT_EQ(Host("C:\\Work\\Exact\\one"), root_ + "/c/Work/Exact/one");
}

TEST_F(RootedPathMapTest, ShortNamesFindTheirLongNames) {
  Touch("c/Ombrix/Tessaline/ReleaseState/State.txt");
  Touch("c/Ombrix/Tessaline/Release Notes.html");
  Touch("c/Ombrix/Tessaline/README.TXT");
  Touch("c/Ombrix/Tessaline/TessaData.dat");
  const std::string folder = root_ + "/c/Ombrix/Tessaline";
  // A short name is the first six letters, "~", a number and up to three letters of extension.
  // ReleaseState and "Release Notes.html" can therefore both be number 1, as RELEAS~1 and
  // RELEAS~1.HTM. A short name that matches nothing, such as RELEAS~2, stays in the path as an
  // ordinary name.
  const struct {
    const char* win;
    std::string host;
  } cases[] = {
      // Names with other extensions are counted apart.
      {"C:\\Ombrix\\TESSAL~1\\RELEAS~1\\State.txt", folder + "/ReleaseState/State.txt"},
      {"C:\\Ombrix\\tessal~1\\releas~1.htm", folder + "/Release Notes.html"},
      {"C:\\Ombrix\\Tessaline\\TESSAD~1.DAT", folder + "/TessaData.dat"},
      // A name that fits 8.3 has no short name of its own.
      {"C:\\Ombrix\\Tessaline\\README~1.TXT", folder + "/README~1.TXT"},
      {"C:\\Ombrix\\Tessaline\\RELEAS~2", folder + "/RELEAS~2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Host(c.win), c.host) << c.win;
}

TEST_F(RootedPathMapTest, FullLongPathsAsWindowsSpellsThem) {
  Touch("c/Ombrix/Tessaline/ReleaseState/State.txt");
  // Names on disk take their long form and stored case, while "New" is not there and stays as
  // typed. "x/.." cancels out although x does not exist. A bare drive gains its backslash, but a
  // bare share does not.
  const struct {
    const char* win;
    const char* full;
  } cases[] = {
      {"c:\\ombrix\\TESSAL~1\\releas~1\\state.txt",
       "C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt"},
      {"c:/OMBRIX//tessaline/./x/../ReleaseState. ", "C:\\Ombrix\\Tessaline\\ReleaseState"},
      {"C:\\Ombrix\\TESSAL~1\\New\\", "C:\\Ombrix\\Tessaline\\New\\"},
      {"..\\x", "C:\\Work\\x"},
      {"d:", "D:\\"},
      {"\\\\srv\\share\\a\\b", "\\\\srv\\share\\a\\b"},
      {"\\\\srv\\share", "\\\\srv\\share"},
  };
  for (const auto& c : cases) {
    const MappedPath mapped = paths_->Map(c.win);
    // Checked first, since only a path that mapped has a full form to compare; the ASSERT ends the
    // test at the first one that did not.
    ASSERT_EQ(mapped.invalid, 0u) << c.win;
    EXPECT_EQ(paths_->FullLongPath(mapped), c.full) << c.win;
  }
}

}  // namespace
}  // namespace tolvane::platform
