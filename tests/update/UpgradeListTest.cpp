// The upgrade list's line format.

#include <gtest/gtest.h>

#include "update/LocalPathCheck.h"
#include "update/Places.h"
#include "update/UpgradeList.h"

namespace tolvane::update {
namespace {

TEST(UpgradeListFormat, KeywordIsTheTextBeforeTheFirstSpace) {
  struct Case {
    std::string line, keyword, operand;
  } const cases[] = {
      {"SPATH /Tessaline/bin", "SPATH", "/Tessaline/bin"},
      {"sPath /x ", "SPATH", "/x "},
      {"FILE a.exe 10 2024-01-02 10:00:00", "FILE", "a.exe 10 2024-01-02 10:00:00"},
      {" SPATH /x", "", "SPATH /x"},    // a leading space: empty keyword
      {"\tSPATH /x", "\tSPATH", "/x"},  // a tab is part of the keyword
      {"SPATH", "", ""},                // no space at all
      {"MKDIR ", "MKDIR", ""},
      {"", "", ""},
      {"cpath  C:\\x", "CPATH", " C:\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ListCommand command = SplitCommand(c.line);
    EXPECT_EQ(command.keyword, c.keyword);
    EXPECT_EQ(command.operand, c.operand);
  }
}

TEST(UpgradeListFormat, FolderOperandsGetOneTrailingSeparator) {
  EXPECT_EQ(WithTrailingSeparator("/Tessaline/bin", '/'), "/Tessaline/bin/");
  EXPECT_EQ(WithTrailingSeparator("/Tessaline/bin/", '/'), "/Tessaline/bin/");
  EXPECT_EQ(WithTrailingSeparator("/x ", '/'), "/x /");
  EXPECT_EQ(WithTrailingSeparator("C:\\Ombrix", '\\'), "C:\\Ombrix\\");
  EXPECT_EQ(WithTrailingSeparator("C:\\Ombrix\\", '\\'), "C:\\Ombrix\\");
  EXPECT_EQ(WithTrailingSeparator("C:/x/", '\\'), "C:/x/\\");
  EXPECT_EQ(WithTrailingSeparator("", '/'), "/");
  EXPECT_EQ(WithTrailingSeparator("", '\\'), "\\");
}

TEST(UpgradeListFormat, FileFieldsSplitAtSingleSpacesAndShift) {
  struct Case {
    std::string operand, name, size, date, time;
  } const cases[] = {
      {"a.exe 10 2024-01-02 10:00:00", "a.exe", "10", "2024-01-02", "10:00:00"},
      {"a.exe 10 2024-01-02 PM 1:00:00", "a.exe", "10", "2024-01-02", "PM 1:00:00"},
      {"a.exe 10 2024-01-02 1:00:00 PM ", "a.exe", "10", "2024-01-02", "1:00:00 PM "},
      // two spaces after the name: the size is empty and the later fields shift
      {"a.exe  10 2024-01-02 10:00:00", "a.exe", "", "10", "2024-01-02 10:00:00"},
      {"a.exe 10 2024-01-02", "a.exe", "10", "", "2024-01-02"},
      {"a.exe", "", "", "", "a.exe"},
      {"\ta.exe\t 10 2024-01-02 10:00", "a.exe", "10", "2024-01-02", "10:00"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operand);
    const FileFields f = SplitFileFields(c.operand);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.size, c.size);
    EXPECT_EQ(f.date, c.date);
    EXPECT_EQ(f.time, c.time);
  }
}

}  // namespace
}  // namespace tolvane::update

namespace tolvane::update {
namespace {

TEST(LocalPathCheck, RefusesNetworkPathsAndDeviceNames) {
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"C:\\Ombrix\\Tessaline\\bin\\", false},
      {"C:\\Ombrix\\Tessaline\\*.tmp", false},
      {"relative\\file.txt", false},
      {"C:\\Ombrix\\console.txt", false},  // a name that merely begins like a device
      {"C:\\Ombrix\\COM10", false},
      {"\\\\host\\share\\", true},
      {"//host/share/x", true},
      {"\\/host\\share", true},
      {"\\\\?\\C:\\Ombrix\\", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"NUL", true},
      {"C:\\Ombrix\\con", true},
      {"C:\\Ombrix\\aux.txt\\", true},
      {"C:\\Ombrix\\Lpt1 .log", true},
      {"C:\\COM9\\x.txt", true},
      {"C:\\Ombrix\\CONOUT$", true},
      {"C:NUL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RefusedLocalPath(c.path).has_value(), c.refused);
  }
}

TEST(PartFiles, ShortNameBesideTheTargetThatKeepsWithinThePathLimit) {
  const std::string folder = "C:\\Ombrix\\Tessaline\\bin\\";
  const std::string part = PartFileOf(folder + "Halvenor.exe");
  EXPECT_EQ(FolderOf(part), folder);
  EXPECT_EQ(part.size(), folder.size() + 15);  // "~tv", eight hex digits, ".tmp"
  EXPECT_EQ(part.rfind(folder + "~tv", 0), 0u);
  // Letter case names the same file; other names get other part files.
  EXPECT_EQ(PartFileOf(folder + "HALVENOR.EXE"), part);
  EXPECT_NE(PartFileOf(folder + "readme.txt"), part);
  EXPECT_EQ(PartFileOf("a.txt").rfind("~tv", 0), 0u);

  // A target at the path limit with a name shorter than the part name.
  const std::string deep = "C:\\" + std::string(250, 'd') + "\\";
  const std::string target = deep + "a.txt";
  ASSERT_EQ(target.size(), 259u);
  EXPECT_LE(PartFileOf(target).size(), target.size());
  EXPECT_NE(PartFileOf(target), target);
  // The same with a long name: the short name fits where the target did.
  const std::string longTarget = "C:\\" + std::string(200, 'd') + "\\" + std::string(56, 'n');
  EXPECT_LT(PartFileOf(longTarget).size(), longTarget.size());
}

}  // namespace
}  // namespace tolvane::update
