// The upgrade list's line format.

#include <gtest/gtest.h>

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
