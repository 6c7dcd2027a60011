// The upgrade list's line format, its keywords and the release serial.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "update/FileForms.h"
#include "update/LocalPathCheck.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/UpgradeList.h"

namespace tolvane::update {
namespace {

TEST(UpgradeListFormat, KeywordIsTheTextBeforeTheFirstSpace) {
  struct Case {
    std::string line, word;
    Keyword keyword;
    std::string operand;
  } const cases[] = {
      {"SPATH /Tessaline/bin", "SPATH", Keyword::kSpath, "/Tessaline/bin"},
      {"sPath /x ", "SPATH", Keyword::kSpath, "/x "},
      {"FILE a.exe 10 2024-01-02 10:00:00", "FILE", Keyword::kFile, "a.exe 10 2024-01-02 10:00:00"},
      {" SPATH /x", "", Keyword::kNone, "SPATH /x"},    // a leading space: no word
      {"\tSPATH /x", "\tSPATH", Keyword::kNone, "/x"},  // a tab is part of the word
      {"SPATH", "", Keyword::kNone, ""},                // no space at all
      {"MKDIR ", "MKDIR", Keyword::kMkdir, ""},
      {"", "", Keyword::kNone, ""},
      {"cpath  C:\\x", "CPATH", Keyword::kCpath, " C:\\x"},
      {"dFile C:\\x\\*.tmp", "DFILE", Keyword::kDfile, "C:\\x\\*.tmp"},
      {"Sha256 ab", "SHA256", Keyword::kSha256, "ab"},
      {"serial 7", "SERIAL", Keyword::kSerial, "7"},
      {"FIEL a", "FIEL", Keyword::kNone, "a"},  // a word that is no keyword
      {"FILES a", "FILES", Keyword::kNone, "a"},
      {"fil\xe9 a", "FIL\xe9", Keyword::kNone, "a"},  // only a to z change case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ListCommand command = SplitCommand(c.line);
    EXPECT_EQ(command.word, c.word);
    EXPECT_EQ(command.keyword, c.keyword);
    EXPECT_EQ(command.operand, c.operand);
  }
}

TEST(UpgradeListFormat, EveryKeywordReadsBackAsWritten) {
  for (const Keyword keyword :
       {Keyword::kSpath, Keyword::kCpath, Keyword::kMkdir, Keyword::kDfile, Keyword::kFile,
        Keyword::kSha256, Keyword::kSerial, Keyword::kZstd, Keyword::kPatch}) {
    const std::string line = ListLine(keyword, "a b");
    SCOPED_TRACE(line);
    const ListCommand command = SplitCommand(line);
    EXPECT_EQ(command.keyword, keyword);
    EXPECT_EQ(command.word, KeywordText(keyword));
    EXPECT_EQ(command.operand, "a b");
  }
  EXPECT_STREQ(KeywordText(Keyword::kNone), "");
  EXPECT_EQ(ParseKeyword(""), Keyword::kNone);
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

// The publisher tool reads serials with the same function (lint, gen's --serial).
TEST(ReleaseSerial, OneTo19DecimalDigitsAndNothingElse) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> serial;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"007", 7},
      {"999999999999999999", 999999999999999999u},    // 18 digits
      {"9999999999999999999", 9999999999999999999u},  // 19 digits: still fits 64 bits
      {"12345678901234567890", std::nullopt},         // 20 digits
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSerial(c.text), c.serial);
  }
}

TEST(ReleaseSerial, TheListsSerialIsItsFirstSerialLine) {
  const struct {
    std::string list;
    std::optional<std::uint64_t> serial;
  } cases[] = {
      {"SERIAL 12\r\nSERIAL 13\r\n", 12},
      {"SPATH /x\r\nserial 5\n", 5},
      {"SERIAL 1234567890123456789\r\n", 1234567890123456789u},
      {"SERIAL x\r\nSERIAL 3\r\n", std::nullopt},  // the first one counts, unreadable
      {"SPATH /x\r\n", 0},                         // none: 0
      {std::string("\0SERIAL 3", 9), 0},           // the list ends at its first zero byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(ListSerial(c.list), c.serial);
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
      // The NT namespace: GetFullPathName keeps the prefix inside the path while
      // CreateFile opens what it names, so no folder check would see the real path.
      {"\\??\\C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt", true},
      {"\\??\\UNC\\host\\share\\", true},
      {"/?\?/C:/Ombrix/x", true},
      {"\\Device\\HarddiskVolume1\\x", false},  // the current drive's root, to Win32
      {"\\Ombrix\\Tessaline\\x.txt", false},    // the current drive's root
      {"C:\\Ombrix\\??\\x.txt", false},         // "??" deeper in is only a bad name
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

TEST(UpgradeListFormat, FormLinesReadBackAndUnreadableOnesOfferNothing) {
  const std::string a(64, 'a'), b(64, 'B'), c(64, 'c');
  const std::optional<CompressedForm> compressed = ParseCompressedForm("123 " + a);
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->size, 123);
  EXPECT_EQ(ParseCompressedForm(CompressedFormOperand(*compressed)), compressed);

  const std::optional<PatchForm> patch =
      ParsePatchForm("45 " + b + " 6789 " + c + " 2024-01-02 PM 1:02:04");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->size, 45);
  EXPECT_EQ(patch->baseSize, 6789);
  EXPECT_EQ(Sha256Hex(patch->baseDigest), c);
  EXPECT_EQ(patch->baseDate, "2024-01-02");
  EXPECT_EQ(patch->baseTime, "PM 1:02:04");  // the rest of the line, as a FILE row's time
  EXPECT_EQ(ParsePatchForm(PatchFormOperand(*patch)), patch);
  EXPECT_EQ(PatchName("Tolvane.exe", patch->baseDigest), "Tolvane.exe.cccccccccccccccc.zpatch");
  EXPECT_EQ(CompressedName("Tolvane.exe"), "Tolvane.exe.zst");

  for (const std::string& bad :
       std::vector<std::string>{"", "123", "123 " + a + " x", "-1 " + a, "12a " + a, " 123 " + a,
                                "123  " + a, "1234567890123456789 " + a}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseCompressedForm(bad));
  }
  for (const std::string& bad : std::vector<std::string>{
           "45 " + b + " 6789 " + c + " 2024-01-02", "45 " + b + " 6789 " + c,
           "45 " + b + " x " + c + " 2024-01-02 1:00:00",
           "45 " + a.substr(1) + " 6789 " + c + " d t", "45 " + b + "  6789 " + c + " d t"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePatchForm(bad));
  }
}

}  // namespace
}  // namespace tolvane::update
