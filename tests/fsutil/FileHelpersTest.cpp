// The folder and file helpers, on the file system of the build's target: the
// POSIX stand-in natively, the real Win32 calls under Wine.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fsutil/FileHelpers.h"
#include "tests/fsutil/Sandbox.h"

namespace tolvane::fsutil {
namespace {

using testing::Sandbox;

// googletest builds a new fixture, and with it a new box_, for each test. Tests arrange files
// through box_ and run the helper under test through fs(). Bare names such as "Sub" are expected
// to resolve too, so the sandbox has to be the current folder when a test starts.
class FileHelpersTest : public ::testing::Test {
 protected:
  platform::FileSystem& fs() { return box_.fs(); }
  std::string P(const std::string& relative) const { return box_.Path(relative); }

  // Runs MakeDirChain and gives the error code it raised, 0 when it raised nothing.
  std::uint32_t MakeDirChainCode(const std::string& path) {
    // Only InOutError is turned into a code. An exception of another type leaves this method and
    // fails the test, so a result of 0 means that the chain ran through to its end.
    try {
      MakeDirChain(fs(), path);
    } catch (const InOutError& error) {
      return error.ErrorCode();
    }
    return 0;
  }

  Sandbox box_;
};

// Codes with a text of their own give that text; the others fall back to "I/O error " and the
// number, as 183, 32 and even 0 do. The number itself has to stay readable through ErrorCode().
TEST(InOutErrorTest, MessageComesFromTheTableByCode) {
  const struct {
    std::uint32_t code;
    const char* message;
  } cases[] = {
      {2, "File not found"},          {3, "Invalid filename"},          {4, "Too many open files"},
      {5, "File access denied"},      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"}, {183, "I/O error 183"},           {0, "I/O error 0"},
      {32, "I/O error 32"},
  };
  for (const auto& c : cases) {
    const InOutError error(c.code);
    EXPECT_EQ(error.ErrorCode(), c.code);
    EXPECT_STREQ(error.what(), c.message) << "code " << c.code;
  }
}

// A trailing backslash and another letter case still name the same folder. A file, a missing
// parent and an empty path all give false rather than an error.
TEST_F(FileHelpersTest, DirectoryExistsOnlyForFolders) {
  box_.MakeFolder(P("Sub"));
  box_.WriteFile(P("file.txt"), "x");
  const struct {
    std::string path;
    bool expected;
  } cases[] = {
      {P("Sub"), true},
      {P("Sub\\"), true},
      {P("SUB"), true},
      {"Sub", true},
      {P("file.txt"), false},
      {P("missing"), false},
      {P("missing\\deeper"), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryExists(fs(), c.path), c.expected) << c.path;
}

// Each backslash ends a folder to make, and what follows the last one is taken as a file name:
// "c\\d" makes "c" and leaves "d" alone. A doubled backslash, as in "e\\\\f\\", asks for "e"
// twice, which must not count as a failure.
TEST_F(FileHelpersTest, MakeDirChainMakesFoldersUpToTheLastBackslash) {
  const struct {
    std::string path;  // relative to the sandbox, made absolute below
    std::vector<std::string> made;
    std::vector<std::string> notMade;
  } cases[] = {
      {"a\\b\\", {"a", "a\\b"}, {}},
      {"c\\d", {"c"}, {"c\\d"}},
      {"e\\\\f\\", {"e", "e\\f"}, {}},
      {"g/h\\", {"g\\h"}, {}},  // a forward slash is no break for the chain
  };
  // "g" has to exist beforehand. As "/" does not break the chain, "g/h" is made in a single step,
  // and that step would fail without its parent.
  box_.MakeFolder(P("g"));
  for (const auto& c : cases) {
    EXPECT_EQ(MakeDirChainCode(P(c.path)), 0u) << c.path;
    for (const auto& folder : c.made)
      EXPECT_TRUE(DirectoryExists(fs(), P(folder))) << c.path << ": " << folder;
    for (const auto& name : c.notMade) EXPECT_FALSE(box_.Exists(P(name))) << c.path << ": " << name;
  }
}

// Folders that are already there are passed over without an error. "ab" has no backslash, so the
// chain finds no folder to make in it.
TEST_F(FileHelpersTest, MakeDirChainOnWhatExistsOrNothingDoesNothing) {
  box_.MakeFolder(P("x"));
  box_.MakeFolder(P("x\\y"));
  EXPECT_EQ(MakeDirChainCode(P("x\\y\\")), 0u);
  EXPECT_EQ(MakeDirChainCode(""), 0u);
  EXPECT_EQ(MakeDirChainCode("ab"), 0u);
  EXPECT_FALSE(box_.Exists(P("ab")));
}

// Creating a folder gives 183 both when a folder and when a file has the name. The chain must let
// the first pass and raise on the second, which is what the "taken" row checks.
TEST_F(FileHelpersTest, MakeDirChainRaisesWithTheSystemCode) {
  box_.WriteFile(P("taken"), "a file where a folder should be");
  box_.MakeFolder(P("made"));
  const struct {
    std::string path;
    std::uint32_t code;
    const char* message;
  } cases[] = {
      // The file holds the name of a folder to make.
      {P("taken\\sub\\"), 183, "I/O error 183"},
      // A relative path with a two-letter first folder: its backslash is at
      // position 3, so the first folder is never made and the next cannot be.
      {"ab\\cd\\", 3, "Invalid filename"},
  };
  for (const auto& c : cases) {
    try {
      MakeDirChain(fs(), c.path);
      // This is reached only when nothing was raised. ADD_FAILURE records the failure without
      // leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.path << ": nothing raised";
    } catch (const InOutError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code) << c.path;
      EXPECT_STREQ(error.what(), c.message) << c.path;
    }
  }
  EXPECT_FALSE(box_.Exists("ab"));
}

TEST_F(FileHelpersTest, MakeDirChainKeepsTheFoldersMadeBeforeTheFailure) {
  box_.MakeFolder(P("one"));
  box_.WriteFile(P("one\\two"), "");
  // The chain makes "new1" and "new1\\new2", climbs back through the two ".." parts, passes the
  // existing "one" and stops at "one\\two", which is a file: 183. "three" is never tried, and the
  // folders made on the way are not taken back.
  EXPECT_EQ(MakeDirChainCode(P("new1\\new2\\..\\..\\one\\two\\three\\")), 183u);
  EXPECT_TRUE(DirectoryExists(fs(), P("new1\\new2")));
}

TEST_F(FileHelpersTest, MakeDirChainOnANetworkPathTriesTheServerAndRaises) {
  // Only a code other than 0 is asked for, because which error an unreachable server gives depends
  // on the system and its network.
  EXPECT_NE(MakeDirChainCode("\\\\no-such-server\\share\\folder\\"), 0u);
}

// The path is used as a search pattern, so wildcards work and a folder counts as a match of size
// 0. -1 stands for no match, be it the file or its parent folder that is missing.
TEST_F(FileHelpersTest, GetFileSizeByNameGivesTheFirstMatchOrMinusOne) {
  box_.WriteFile(P("empty.dat"), "");
  box_.WriteFile(P("five.dat"), "12345");
  box_.MakeFolder(P("folder.dat"));
  const struct {
    std::string path;
    std::int32_t size;
  } cases[] = {
      {P("missing.dat"), -1}, {P("missing\\five.dat"), -1},
      {P("empty.dat"), 0},    {P("five.dat"), 5},
      {P("FIVE.DAT"), 5},     {"five.dat", 5},
      {P("folder.dat"), 0},   {P("f?ve.*"), 5},
      {P("*.none"), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileSizeByName(fs(), c.path), c.size) << c.path;

  // Several matches: the size of one of them, the first that the search reports.
  const std::int32_t first = GetFileSizeByName(fs(), P("*.dat"));
  // The order of a search is not fixed. "*.dat" matches empty.dat (0), folder.dat (0) and five.dat
  // (5), so either value is right, but -1 or a sum is not.
  EXPECT_TRUE(first == 0 || first == 5) << first;
}

// The 64-bit length is cut to its low half and read as signed: 0x100000007 gives 7, and 0x80000000
// gives -2147483648. A caller therefore cannot take a negative result as proof that the file is
// missing.
TEST_F(FileHelpersTest, GetFileSizeByNameGivesTheLow32BitsAsSigned) {
  const struct {
    std::uint64_t length;
    std::int32_t size;
  } cases[] = {
      {0x7FFFFFFFull, 0x7FFFFFFF},
      {0x80000000ull, -2147483647 - 1},
      {0xFFFFFFFFull, -1},  // the same -1 as "no match": only the low 32 bits are kept
      {0x100000007ull, 7},
  };
  box_.WriteFile(P("big.bin"), "");
  for (const auto& c : cases) {
    box_.SetLength(P("big.bin"), c.length);
    EXPECT_EQ(GetFileSizeByName(fs(), P("big.bin")), c.size) << std::hex << c.length;
  }
  box_.SetLength(P("big.bin"), 0);
}

class DeleteFilesByMaskTest : public FileHelpersTest {
 protected:
  // Besides googletest's own call before each test, the mask loop below calls this again to bring
  // back deleted files, so it must work when the folders already exist. "sub.txt" is a folder
  // whose name fits "*.txt", and "inner.txt" lies one level down: both must survive every mask.
  void SetUp() override {
    box_.MakeFolder(P("d"));
    box_.MakeFolder(P("d\\sub"));
    box_.MakeFolder(P("d\\sub.txt"));
    box_.WriteFile(P("d\\sub\\inner.txt"), "inner");
    for (const char* name : {"a.txt", "b.txt", "c.log", "noext"})
      box_.WriteFile(P("d\\") + name, name);
  }

  std::set<std::string> Left(const std::string& folder) {
    std::set<std::string> names;
    // The search also reports "." and "..", which are dropped here. Returning true keeps it going
    // to the last entry.
    fs().FindEach(P(folder) + "\\*", [&names](const platform::FindEntry& entry) {
      if (entry.name != "." && entry.name != "..") names.insert(entry.name);
      return true;
    });
    return names;
  }
};

TEST_F(DeleteFilesByMaskTest, DeletesTheMatchingFilesOfOneFolder) {
  const struct {
    std::string mask;
    std::set<std::string> left;
  } cases[] = {
      {"*.none", {"a.txt", "b.txt", "c.log", "noext", "sub", "sub.txt"}},
      {"*.txt", {"c.log", "noext", "sub", "sub.txt"}},
      {"?.LOG", {"a.txt", "b.txt", "noext", "sub", "sub.txt"}},
      {"noext", {"a.txt", "b.txt", "c.log", "sub", "sub.txt"}},
      {"*", {"sub", "sub.txt"}},
      {"*.*", {"sub", "sub.txt"}},
  };
  for (const auto& c : cases) {
    // Each mask needs the full set of files again, since the row before has deleted some of them.
    SetUp();
    DeleteFilesByMask(fs(), P("d\\") + c.mask);
    EXPECT_EQ(Left("d"), c.left) << c.mask;
    EXPECT_EQ(Left("d\\sub"), std::set<std::string>{"inner.txt"}) << c.mask;
  }
}

TEST_F(DeleteFilesByMaskTest, MissingFolderOrEmptyMaskDoesNothing) {
  for (const std::string& mask : {P("nowhere\\*"), P("d\\"), std::string()}) {
    DeleteFilesByMask(fs(), mask);
  }
  // The six are the four files and two folders that SetUp makes in "d"; a mask that ends in a
  // backslash names none of them.
  EXPECT_EQ(Left("d").size(), 6u);
}

TEST_F(DeleteFilesByMaskTest, AReadOnlyFileStaysAndTheOthersGo) {
  box_.SetReadOnly(P("d\\a.txt"), true);
  DeleteFilesByMask(fs(), P("d\\*.txt"));
  EXPECT_EQ(Left("d"), (std::set<std::string>{"a.txt", "c.log", "noext", "sub", "sub.txt"}));
  box_.SetReadOnly(P("d\\a.txt"), false);
}

TEST_F(DeleteFilesByMaskTest, AMaskWithoutAFolderWorksInTheCurrentFolder) {
  box_.EnterFolder(P("d"));
  DeleteFilesByMask(fs(), "*.txt");
  EXPECT_EQ(Left("d"), (std::set<std::string>{"c.log", "noext", "sub", "sub.txt"}));
  box_.EnterFolder(box_.dir());
}

TEST_F(DeleteFilesByMaskTest, ADriveRelativeMaskWorksInTheCurrentFolder) {
  box_.EnterFolder(P("d"));
  // A drive and colon without a backslash, as in "C:*.log", means the current folder of that
  // drive, not its root. The mask must not be read as having no folder part or as starting at
  // "C:\\".
  const std::string drive = P("").substr(0, 2);  // "C:"
  DeleteFilesByMask(fs(), drive + "*.log");
  EXPECT_EQ(Left("d"), (std::set<std::string>{"a.txt", "b.txt", "noext", "sub", "sub.txt"}));
  box_.EnterFolder(box_.dir());
}

TEST_F(FileHelpersTest, FileWithDosStampExistsWantsAFileDatedFrom1980On) {
  box_.WriteFile(P("now.txt"), "x");
  box_.WriteFile(P("old.txt"), "x");
  // 315532800 is the start of 1980 in UTC. Two whole days earlier is still 1979 in every time
  // zone, so the result does not hang on the local clock setting.
  box_.SetWriteTime(P("old.txt"), 315532800 - 86400 * 2);  // 1979-12-30 UTC
  box_.MakeFolder(P("folder"));
  EXPECT_TRUE(FileWithDosStampExists(fs(), P("now.txt")));
  EXPECT_TRUE(FileWithDosStampExists(fs(), "NOW.TXT"));
  EXPECT_FALSE(FileWithDosStampExists(fs(), P("old.txt")));
  EXPECT_FALSE(FileWithDosStampExists(fs(), P("folder")));
  EXPECT_FALSE(FileWithDosStampExists(fs(), P("missing.txt")));
}

// A folder, a missing name and a read-only file are all left as they are, and no error is raised
// for them, so the loop runs through all four names.
TEST_F(FileHelpersTest, DeleteIfExistsRemovesFilesOnly) {
  box_.WriteFile(P("f.txt"), "x");
  box_.MakeFolder(P("folder"));
  box_.WriteFile(P("ro.txt"), "x");
  box_.SetReadOnly(P("ro.txt"), true);
  for (const char* name : {"f.txt", "folder", "missing", "ro.txt"}) DeleteIfExists(fs(), P(name));
  EXPECT_FALSE(box_.Exists(P("f.txt")));
  EXPECT_TRUE(DirectoryExists(fs(), P("folder")));
  EXPECT_TRUE(box_.Exists(P("ro.txt")));
  box_.SetReadOnly(P("ro.txt"), false);
}

}  // namespace
}  // namespace tolvane::fsutil
