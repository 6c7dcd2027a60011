// The folder no list line may reach, spelled every way Windows would take for it:
// letter case, either slash, repeated separators, "." and "..", trailing dots and
// blanks, stream suffixes, relative paths and 8.3 short names.

#include "update/ProtectedFolder.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/update/RunFixture.h"

namespace tolvane::testing {
namespace {

using update::ProtectedFolder;

constexpr const char* kKept = "C:\\Ombrix\\Tessaline\\ReleaseState";

// Each name loses its stream suffix and its trailing dots and blanks. ".." takes away the name
// before it but stops at the drive, so "C:\..\..\Ombrix" becomes "C:\OMBRIX". A closing separator
// goes too, even from a root, which turns "C:\" into "C:", while a share keeps its two leading
// ones.
TEST(ComparablePath, NamesAsWindowsComparesThem) {
  const struct {
    const char* full;
    const char* comparable;
  } cases[] = {
      {"C:\\Ombrix\\Tessaline\\ReleaseState", "C:\\OMBRIX\\TESSALINE\\RELEASESTATE"},
      {"c:/ombrix//tessaline\\releasestate\\", "C:\\OMBRIX\\TESSALINE\\RELEASESTATE"},
      {"C:\\Ombrix\\.\\x\\..\\Tessaline", "C:\\OMBRIX\\TESSALINE"},
      {"C:\\..\\..\\Ombrix", "C:\\OMBRIX"},
      {"C:\\Ombrix. .\\Tessaline..", "C:\\OMBRIX\\TESSALINE"},
      {"C:\\Ombrix\\State.txt::$DATA", "C:\\OMBRIX\\STATE.TXT"},
      {"C:\\Ombrix\\Kept:$I30:$INDEX_ALLOCATION\\State.txt", "C:\\OMBRIX\\KEPT\\STATE.TXT"},
      {"C:\\", "C:"},
      {"\\\\srv\\share\\x", "\\\\SRV\\SHARE\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::ComparablePath(c.full), c.comparable) << c.full;
}

class ProtectedFolderTest : public DiskFixture {
 protected:
  // Both files are in place before a test body runs, so the kept folder exists and its parent
  // holds a file that must stay reachable.
  ProtectedFolderTest() {
    WriteLocal(std::string(kKept) + "\\State.txt", "kept");
    WriteLocal("C:\\Ombrix\\Tessaline\\readme.txt", "read me");
  }
};

TEST_F(ProtectedFolderTest, EverySpellingOfTheFolderOrAPathInItIsCovered) {
  const ProtectedFolder kept(fs, kKept);
  const struct {
    const char* path;
    bool covered;
  } cases[] = {
      {"C:\\Ombrix\\Tessaline\\ReleaseState", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt", true},
      {"c:\\OMBRIX\\tessaline\\releasestate\\STATE.TXT", true},
      {"C:/Ombrix/Tessaline/ReleaseState/State.txt", true},
      {"C:\\\\Ombrix\\\\\\Tessaline//ReleaseState\\State.txt", true},
      {"C:\\Ombrix\\Tessaline\\.\\ReleaseState\\.\\State.txt", true},
      {"C:\\Ombrix\\Tessaline\\data\\..\\ReleaseState\\State.txt", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState. . \\State.txt", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt. ", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState\\State.txt::$DATA", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState::$INDEX_ALLOCATION\\State.txt", true},
      {"C:\\Ombrix\\TESSAL~1\\RELEAS~1\\State.txt", true},
      {"C:\\Ombrix\\tessal~1\\ReleaseState", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState\\new\\deeper\\", true},
      {"..\\Ombrix\\Tessaline\\ReleaseState\\State.txt", true},
      {"\\Ombrix\\Tessaline\\ReleaseState", true},
      {"C:..\\Ombrix\\Tessaline\\ReleaseState", true},
      {"C:\\Ombrix\\Tessaline\\ReleaseState?", true},  // cannot be resolved
      {"C:\\Ombrix\\Tessaline", false},
      {"C:\\Ombrix\\Tessaline\\readme.txt", false},
      {"C:\\Ombrix\\Tessaline\\ReleaseStates\\State.txt", false},
      {"C:\\Ombrix\\Tessaline\\ReleaseState2", false},
      {"C:\\Ombrix\\Tessaline\\RELEAS~2\\State.txt", false},
      {"D:\\Ombrix\\Tessaline\\ReleaseState", false},
      {"C:\\Work\\ReleaseState", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kept.Covers(c.path), c.covered) << c.path;
}

// A delete mask is judged by the folder it searches, so "C:\Ombrix\Tessaline\*" passes although
// the star also fits the name ReleaseState. A folder chain is judged by every folder it passes
// through: "ReleaseState\..\logs\" is refused though it ends outside. A bare State.txt lies in the
// working folder and passes.
TEST_F(ProtectedFolderTest, EachKindOfLineIsRefusedWhereItWouldReachTheFolder) {
  const ProtectedFolder kept(fs, kKept);
  const struct {
    const char* line;  // keyword and operand
    bool refused;
  } cases[] = {
      // DFILE: the folder searched or the one deleted in.
      {"DFILE C:\\Ombrix\\Tessaline\\*.txt", false},
      {"DFILE C:\\Ombrix\\Tessaline\\*", false},
      {"DFILE C:\\Ombrix\\Tessaline\\ReleaseState\\*.txt", true},
      {"DFILE C:\\Ombrix\\TESSAL~1\\RELEAS~1\\*.*", true},
      {"DFILE c:/ombrix/tessaline/releasestate/*", true},
      {"DFILE C:\\Ombrix\\Tessaline\\ReleaseState:*", true},
      {"DFILE ..\\Ombrix\\Tessaline\\ReleaseState\\State.txt", true},
      {"DFILE State.txt", false},
      // MKDIR: every folder of the chain.
      {"MKDIR C:\\Ombrix\\Tessaline\\logs\\old\\", false},
      {"MKDIR C:\\Ombrix\\Tessaline\\ReleaseState", false},  // the last name is never made
      {"MKDIR C:\\Ombrix\\Tessaline\\ReleaseState\\", true},
      {"MKDIR C:\\Ombrix\\Tessaline\\ReleaseState\\State.new\\", true},
      {"MKDIR C:\\Ombrix\\TESSAL~1\\RELEAS~1\\x\\", true},
      {"MKDIR C:\\Ombrix\\Tessaline\\ReleaseState\\..\\logs\\", true},
      {"MKDIR C:/Ombrix/Tessaline/ReleaseState/x/", true},
      // CPATH's folder and FILE's local path.
      {"CPATH C:\\Ombrix\\Tessaline", false},
      {"CPATH C:\\Ombrix\\Tessaline\\ReleaseState\\", true},
      {"CPATH c:\\ombrix\\tessal~1\\releasestate", true},
      {"FILE C:\\Ombrix\\Tessaline\\State.txt", false},
      {"FILE C:\\Ombrix\\Tessaline\\ReleaseState", true},
      {"FILE C:\\Ombrix\\Tessaline\\ReleaseState\\State.new", true},
      {"FILE C:\\Ombrix\\Tessaline\\ReleaseState.\\State.txt", true},
  };
  for (const auto& c : cases) {
    const std::string line = c.line;
    // Splits at the first blank: "MKDIR C:\x\" gives the keyword "MKDIR" and the operand from
    // index 6. A row without a blank would make the second substr throw std::out_of_range.
    const std::string keyword = line.substr(0, line.find(' '));
    const std::string operand = line.substr(keyword.size() + 1);
    // A keyword other than DFILE and MKDIR falls through to RefusesPath, so a row with a new
    // keyword is tested as a plain path unless a branch is added.
    const std::optional<std::string> why = keyword == "DFILE"   ? kept.RefusesDeleteMask(operand)
                                           : keyword == "MKDIR" ? kept.RefusesFolderChain(operand)
                                                                : kept.RefusesPath(operand);
    EXPECT_EQ(why.has_value(), c.refused) << line;
  }
}

TEST_F(ProtectedFolderTest, TheFolderIsCoveredBeforeItExists) {
  // Removed before kept is built, so neither the constructor nor Covers can lean on the folder
  // being there. Tessaline itself stays, so TESSAL~1 still has a folder to stand for.
  std::filesystem::remove_all(Host(kKept));
  const ProtectedFolder kept(fs, kKept);
  EXPECT_TRUE(kept.Covers("C:\\Ombrix\\TESSAL~1\\ReleaseState\\State.txt"));
  EXPECT_TRUE(kept.Covers("c:/ombrix/tessaline/releasestate"));
  // The closing separator matters: without it ReleaseState is the last name of the chain, which is
  // never made, and the line would pass.
  EXPECT_TRUE(kept.RefusesFolderChain("C:\\Ombrix\\Tessaline\\ReleaseState\\"));
  EXPECT_FALSE(kept.Covers("C:\\Ombrix\\Tessaline\\readme.txt"));
}

}  // namespace
}  // namespace tolvane::testing
