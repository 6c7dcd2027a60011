// The file-system interface as the update run relies on it, checked on the
// implementation of the build's target (POSIX stand-in natively, Win32 under Wine),
// so that the stand-in answers as Windows does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/DosStamp.h"
#include "platform/FileSystem.h"
#include "tests/fsutil/Sandbox.h"

namespace tolvane::platform {
namespace {

using testing::Sandbox;

// Any stamp the format holds, days that do not exist included: the file system
// must read and refuse them as Windows does.
std::uint32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
  // The format's last year is the limit here, so dates up to 2107 pack. Fields only have to fit
  // their bits: month 13 or hour 24 gives a stamp, while month 16 gives none and value() throws,
  // which ends the test.
  return PackDosStamp({year, month, day, hour, minute, second}, kDosStampFormatLastYear).value();
}

// Googletest builds a new fixture for each test, so each starts with its own sandbox and the fixed
// names used below, such as "file" or "folder", cannot clash between tests.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystem& fs() { return box_.fs(); }
  std::string P(const std::string& relative) const { return box_.Path(relative); }

  // Collects what FindEach reports, in its order, by answering true at each entry so that the
  // search goes on. A folder that is missing and a mask that matches nothing both come back as an
  // empty list.
  std::vector<FindEntry> Find(const std::string& pattern) {
    std::vector<FindEntry> entries;
    fs().FindEach(pattern, [&entries](const FindEntry& entry) {
      entries.push_back(entry);
      return true;
    });
    return entries;
  }

  // Turns a thrown IoFailure into its code so that a test can compare it, with 0 for an action
  // that ran through. Any other exception passes on and fails the test. A file object the action
  // opens and does not keep is destroyed before this returns.
  std::uint32_t IoCode(const std::function<void()>& action) {
    try {
      action();
    } catch (const IoFailure& failure) {
      return failure.code();
    }
    return 0;
  }

  Sandbox box_;
};

TEST_F(FileSystemTest, AttributesTellFoldersReadOnlyFilesAndNothing) {
  box_.MakeFolder(P("folder"));
  box_.WriteFile(P("file"), "x");
  box_.WriteFile(P("ro"), "x");
  box_.SetReadOnly(P("ro"), true);
  // The fallback of 0 lacks the bit looked for, so a missing answer fails the check instead of
  // passing it.
  EXPECT_EQ(fs().Attributes(P("folder")).value_or(0) & kAttrDirectory, kAttrDirectory);
  // Here the bits must be clear, so the fallback is a set bit: with 0, a file that was not found
  // would pass as an ordinary one.
  EXPECT_EQ(fs().Attributes(P("file")).value_or(kAttrDirectory) & (kAttrDirectory | kAttrReadOnly),
            0u);
  EXPECT_EQ(fs().Attributes(P("ro")).value_or(0) & kAttrReadOnly, kAttrReadOnly);
  EXPECT_FALSE(fs().Attributes(P("missing")).has_value());
  EXPECT_FALSE(fs().Attributes(P("missing\\deeper")).has_value());
  // Windows refuses to delete a read-only file, so the mark is taken off before the test ends.
  box_.SetReadOnly(P("ro"), false);
}

TEST_F(FileSystemTest, CreateFolderCodes) {
  box_.MakeFolder(P("folder"));
  box_.WriteFile(P("file"), "x");
  // The order matters: the first case makes "new", and "NEW" then finds it under another letter
  // case. A file is in the way just as a folder is, but as a parent it counts as a path not found.
  const struct {
    std::string path;
    std::uint32_t code;
  } cases[] = {
      {P("new"), 0},
      {P("NEW"), kErrorAlreadyExists},
      {P("folder"), kErrorAlreadyExists},
      {P("file"), kErrorAlreadyExists},
      {P("missing\\new"), kErrorPathNotFound},
      {P("file\\new"), kErrorPathNotFound},
      {"relative", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fs().CreateFolder(c.path), c.code) << c.path;
  // The bare name was resolved against the current directory, which is the sandbox.
  EXPECT_TRUE(box_.Exists(P("relative")));
}

// What the program makes is the installer's; what an older build left open is closed
// once, then left alone; what others may write is never taken for the installer's.
TEST_F(FileSystemTest, FoldersMadeAndSecuredAreTheInstallersAlone) {
  ASSERT_EQ(fs().CreateFolder(P("made")), 0u);
  box_.WriteFile(P("made\\file.exe"), "x");
  EXPECT_TRUE(fs().OnlyInstallerMayWrite(P("made")));
  EXPECT_TRUE(fs().OnlyInstallerMayWrite(P("made\\file.exe")));
  // CreateFolder already left the folder closed to others, so securing it finds nothing to change,
  // and that is no error.
  EXPECT_FALSE(fs().SecureFolder(P("made")).tightened);
  EXPECT_EQ(fs().SecureFolder(P("made")).error, 0u);

  box_.OpenToOthers(P("made\\file.exe"));
  EXPECT_FALSE(fs().OnlyInstallerMayWrite(P("made\\file.exe")));

  box_.MakeFolder(P("older"));
  box_.OpenToOthers(P("older"));
  EXPECT_FALSE(fs().OnlyInstallerMayWrite(P("older")));
  // The result is kept because the call changes the folder: asking again would report tightened as
  // false, as the last check on this folder shows.
  const SecuredFolder secured = fs().SecureFolder(P("older"));
  EXPECT_TRUE(secured.tightened);
  EXPECT_EQ(secured.error, 0u);
  EXPECT_TRUE(fs().OnlyInstallerMayWrite(P("older")));
  EXPECT_FALSE(fs().SecureFolder(P("older")).tightened);

  // A missing path must not count as the installer's. Securing it reports an error and no
  // tightening; the exact code is left open.
  EXPECT_FALSE(fs().OnlyInstallerMayWrite(P("missing")));
  EXPECT_FALSE(fs().SecureFolder(P("missing")).tightened);
  EXPECT_NE(fs().SecureFolder(P("missing")).error, 0u);
}

TEST_F(FileSystemTest, FindReportsDotAndDotDotFirstInAFolder) {
  box_.MakeFolder(P("d"));
  box_.MakeFolder(P("d\\sub"));
  box_.WriteFile(P("d\\file.txt"), "1234");
  // Four entries: the two dot names, "sub" and "file.txt". Only the dot names have a fixed place,
  // so the loop below tells the others apart by name.
  const auto entries = Find(P("d\\*"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  for (const auto& entry : entries) {
    const bool folder = entry.name != "file.txt";
    EXPECT_EQ((entry.attributes & kAttrDirectory) != 0, folder) << entry.name;
    // Folders report size 0, and the file its four bytes.
    EXPECT_EQ(entry.size, folder ? 0u : 4u) << entry.name;
  }
}

TEST_F(FileSystemTest, FindMatchesWildcardsWithoutRegardToCase) {
  box_.MakeFolder(P("d"));
  for (const char* name : {"Alpha.TXT", "beta.txt", "gamma.log", "noext"})
    box_.WriteFile(P("d\\") + name, "");
  const struct {
    std::string mask;
    std::vector<std::string> names;  // in any order
  } cases[] = {
      {"*.txt", {"Alpha.TXT", "beta.txt"}},
      {"ALPHA.txt", {"Alpha.TXT"}},
      {"?eta.*", {"beta.txt"}},
      {"*a*", {"Alpha.TXT", "beta.txt", "gamma.log"}},
      {"noext", {"noext"}},
      {"*.none", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const auto& entry : Find(P("d\\") + c.mask)) found.push_back(entry.name);
    // Entries come in whatever order the file system gives. Sorting goes by byte value, capitals
    // first, so the expected lists above must be written in that order: "Alpha.TXT" before
    // "beta.txt".
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.names) << c.mask;
  }
}

TEST_F(FileSystemTest, FindStopsWhenAskedAndFindsNothingInAMissingFolder) {
  for (const char* name : {"a", "b", "c"}) box_.WriteFile(P(name), "");
  int visits = 0;
  // The first visit makes the count 1 and answers true, the second makes it 2 and answers false.
  // At least three entries match, so a search that ignored the answer would count further.
  fs().FindEach(P("*"), [&visits](const FindEntry&) { return ++visits < 2; });
  EXPECT_EQ(visits, 2);
  EXPECT_TRUE(Find(P("missing\\*")).empty());
  // "a" is a file, so searching beneath it finds nothing, just as in a missing folder.
  EXPECT_TRUE(Find(P("a\\*")).empty());
}

TEST_F(FileSystemTest, DeleteFileDeletesWritableFilesOnly) {
  box_.WriteFile(P("file"), "x");
  box_.WriteFile(P("ro"), "x");
  box_.SetReadOnly(P("ro"), true);
  box_.MakeFolder(P("folder"));
  EXPECT_TRUE(fs().DeleteFile(P("FILE")));
  EXPECT_FALSE(box_.Exists(P("file")));
  // The file went with the first call, so deleting it again reports failure.
  EXPECT_FALSE(fs().DeleteFile(P("file")));
  EXPECT_FALSE(fs().DeleteFile(P("ro")));
  EXPECT_FALSE(fs().DeleteFile(P("folder")));
  EXPECT_TRUE(box_.Exists(P("ro")));
  EXPECT_TRUE(box_.Exists(P("folder")));
  box_.SetReadOnly(P("ro"), false);
}

TEST_F(FileSystemTest, CopyFileKeepsContentAndTimeAndHonoursFailIfExists) {
  // The length is given because the content has a zero byte in the middle; built from the literal
  // alone, the string would end after "a" and a copy cut short there would pass.
  box_.WriteFile(P("src"), std::string("a\0b", 3));
  ASSERT_TRUE(fs().SetLocalDosStamp(P("src"), DosStamp(2020, 2, 29, 10, 20, 30)));
  box_.WriteFile(P("old"), "old");
  EXPECT_EQ(fs().CopyFile(P("src"), P("new"), true), 0u);
  EXPECT_EQ(fs().ReadWholeFile(P("new")), std::string("a\0b", 3));
  EXPECT_EQ(fs().LocalDosStamp(P("new")), DosStamp(2020, 2, 29, 10, 20, 30));
  // With the last argument true an existing target is refused and keeps its content; the same copy
  // with false, below, overwrites it.
  EXPECT_EQ(fs().CopyFile(P("src"), P("old"), true), 80u);  // ERROR_FILE_EXISTS
  EXPECT_EQ(fs().ReadWholeFile(P("old")), "old");
  EXPECT_EQ(fs().CopyFile(P("src"), P("old"), false), 0u);
  EXPECT_EQ(fs().ReadWholeFile(P("old")), std::string("a\0b", 3));
  EXPECT_EQ(fs().CopyFile(P("missing"), P("x"), false), kErrorFileNotFound);
  EXPECT_EQ(fs().CopyFile(P("src"), P("missing\\x"), false), kErrorPathNotFound);
  box_.MakeFolder(P("folder"));
  EXPECT_EQ(fs().CopyFile(P("src"), P("folder"), false), kErrorAccessDenied);
  EXPECT_EQ(fs().CopyFile(P("folder"), P("x"), false), kErrorAccessDenied);
  // Both names lead to one file, since letter case does not count. Copying a file onto itself must
  // give this code, not success or a truncated file.
  EXPECT_EQ(fs().CopyFile(P("src"), P("SRC"), false), kErrorSharingViolation);
}

TEST_F(FileSystemTest, ReplaceFilePutsOneFileInPlaceOfAnother) {
  box_.WriteFile(P("new"), "new");
  box_.WriteFile(P("target"), "old");
  EXPECT_EQ(fs().ReplaceFile(P("new"), P("target")), 0u);
  EXPECT_EQ(fs().ReadWholeFile(P("target")), "new");
  EXPECT_FALSE(box_.Exists(P("new")));
  // The target need not exist: the call then simply moves the file.
  EXPECT_EQ(fs().ReplaceFile(P("target"), P("moved")), 0u);
  EXPECT_EQ(fs().ReadWholeFile(P("moved")), "new");
  EXPECT_EQ(fs().ReplaceFile(P("missing"), P("moved")), kErrorFileNotFound);
  box_.MakeFolder(P("folder"));
  EXPECT_EQ(fs().ReplaceFile(P("moved"), P("folder")), kErrorAccessDenied);
  // A refused replace leaves the source where it was, with its content, so the caller can try
  // again.
  EXPECT_EQ(fs().ReadWholeFile(P("moved")), "new");
}

TEST_F(FileSystemTest, CurrentDirectoryHasNoTrailingBackslash) {
  // dir() ends in a backslash, which is cut off here to get the form CurrentDirectory gives.
  const std::string dir = box_.dir().substr(0, box_.dir().size() - 1);
  EXPECT_EQ(fs().CurrentDirectory(), dir);
  box_.MakeFolder(P("sub"));
  box_.EnterFolder(P("sub"));
  EXPECT_EQ(fs().CurrentDirectory(), dir + "\\sub");
  // The first three characters are the drive root, such as "C:\". It is the one folder that keeps
  // its backslash, because "C:" alone means the current folder on that drive.
  box_.EnterFolder(box_.dir().substr(0, 3));
  EXPECT_EQ(fs().CurrentDirectory(), box_.dir().substr(0, 3));
  // Goes back to the folder that was current when the test began.
  box_.EnterFolder(box_.dir());
}

TEST_F(FileSystemTest, ReadBlocksHandsOverEveryByteInOrder) {
  std::string content;
  // Running numbers up to at least 716800 bytes make the text differ from place to place, so a
  // block lost, repeated or out of order shows in the comparison.
  for (int i = 0; content.size() < 700 * 1024; ++i) content += std::to_string(i) + ",";
  box_.WriteFile(P("big"), content);
  box_.WriteFile(P("empty"), "");
  box_.MakeFolder(P("folder"));
  std::string read;
  std::size_t blocks = 0;
  const auto collect = [&](const char* data, std::size_t size) {
    read.append(data, size);
    ++blocks;
    return true;
  };
  EXPECT_TRUE(fs().ReadBlocks(P("BIG"), collect));
  EXPECT_EQ(read, content);
  // Makes sure the content really came in several pieces; otherwise their order would not have
  // been tested.
  EXPECT_GT(blocks, 1u);
  read.clear();
  // An empty file counts as read to the end, unlike the missing file and the folder below.
  EXPECT_TRUE(fs().ReadBlocks(P("empty"), collect));
  EXPECT_EQ(read, "");
  EXPECT_FALSE(fs().ReadBlocks(P("missing"), collect));
  EXPECT_FALSE(fs().ReadBlocks(P("folder"), collect));
  // Stopped by the visitor: not read to the end.
  blocks = 0;
  EXPECT_FALSE(fs().ReadBlocks(P("big"), [&blocks](const char*, std::size_t) {
    ++blocks;
    return false;
  }));
  EXPECT_EQ(blocks, 1u);
}

TEST_F(FileSystemTest, FullLongPathSpellsEveryWayToAFileAlike) {
  box_.MakeFolder(P("Kept\\Inner"));
  box_.WriteFile(P("Kept\\Inner\\State.txt"), "x");
  const std::string dir = box_.dir();  // the sandbox as the system spells it
  // Without a backslash after it, the drive makes a path relative to that drive's current folder:
  // "C:Kept" means "Kept" in the sandbox.
  const std::string drive = dir.substr(0, 2);
  // A path that starts with a backslash but names no drive is taken from the root of the current
  // drive.
  const std::string underDrive = dir.substr(2);  // "\\...\\"
  const std::string file = dir + "Kept\\Inner\\State.txt";
  const struct {
    std::string spelling;
    std::string expected;
  } cases[] = {
      {dir + "Kept\\Inner\\State.txt", file},
      {dir + "KEPT\\inner\\state.TXT", file},
      {dir + "Kept/Inner/State.txt", file},
      {dir + "Kept\\\\Inner\\\\State.txt", file},
      {dir + "Kept\\.\\Inner\\..\\Inner\\State.txt", file},
      {dir + "Kept\\Inner\\State.txt. . ", file},
      {"Kept\\Inner\\State.txt", file},
      {".\\Kept\\Inner\\..\\Inner\\State.txt", file},
      {drive + "Kept\\Inner\\State.txt", file},
      {underDrive + "Kept\\Inner\\State.txt", file},
      {dir + "Kept\\Inner\\", dir + "Kept\\Inner\\"},
      // The missing parts stay as written.
      {dir + "kept\\Missing\\x.TXT", dir + "Kept\\Missing\\x.TXT"},
      {dir + "kept\\inner\\new\\", dir + "Kept\\Inner\\new\\"},
      {drive + "\\", drive + "\\"},
  };
  // Letter case is the caller's to ignore: it may be as on disk or as written.
  for (const auto& c : cases) {
    // Resolves separators, dot parts, trailing dots and spaces, and relative starts. A backslash
    // at the end is kept, and parts that do not exist do not make the call fail.
    const std::optional<std::string> full = fs().FullLongPath(c.spelling);
    ASSERT_TRUE(full.has_value()) << c.spelling;
    EXPECT_TRUE(platform::EqualIgnoringAsciiCase(*full, c.expected))
        << c.spelling << " -> " << *full << ", expected " << c.expected;
  }
}

TEST_F(FileSystemTest, DosStampRoundTripsAtTwoSecondSteps) {
  box_.WriteFile(P("f"), "x");
  const std::uint32_t stamps[] = {
      DosStamp(1980, 1, 1, 0, 0, 0),      DosStamp(2004, 2, 29, 23, 59, 58),
      DosStamp(2023, 7, 14, 12, 30, 2),   DosStamp(2099, 12, 31, 23, 59, 58),
      DosStamp(2107, 12, 31, 23, 59, 58),
  };
  // All these stamps have even seconds, because the format stores half the second: 58 is kept as
  // 29. An odd one could not come back unchanged.
  for (const std::uint32_t stamp : stamps) {
    ASSERT_TRUE(fs().SetLocalDosStamp(P("f"), stamp)) << std::hex << stamp;
    EXPECT_EQ(fs().LocalDosStamp(P("F")), stamp) << std::hex << stamp;
  }
}

TEST_F(FileSystemTest, DosStampDropsTheOddSecond) {
  box_.WriteFile(P("even"), "x");
  box_.WriteFile(P("odd"), "x");
  const std::int64_t even = 1700000000;  // 2023-11-14 22:13:20 UTC
  box_.SetWriteTime(P("even"), even);
  box_.SetWriteTime(P("odd"), even + 1);
  const auto stamp = fs().LocalDosStamp(P("even"));
  ASSERT_TRUE(stamp.has_value());
  // The low five bits hold half the seconds, so 20 gives 10. A time zone that is whole minutes
  // from UTC leaves the seconds alone, so this holds whatever the local zone.
  EXPECT_EQ(*stamp & 31u, 10u);  // 20 seconds
  // Second 21 also halves to 10, so both files get the same stamp.
  EXPECT_EQ(fs().LocalDosStamp(P("odd")), stamp);
}

TEST_F(FileSystemTest, DosStampIsNothingForFoldersMissingFilesAndOldFiles) {
  box_.MakeFolder(P("folder"));
  box_.WriteFile(P("old"), "x");
  // Three days before 1980 is more than any time zone's offset, so the local date is still in
  // 1979, before the first year a stamp can hold.
  box_.SetWriteTime(P("old"), 315532800 - 3 * 86400);  // 1979-12-29 UTC
  EXPECT_FALSE(fs().LocalDosStamp(P("folder")).has_value());
  EXPECT_FALSE(fs().LocalDosStamp(P("missing")).has_value());
  EXPECT_FALSE(fs().LocalDosStamp(P("old")).has_value());
}

TEST_F(FileSystemTest, SetLocalDosStampFailsWithoutAWritableFileOrAValidStamp) {
  box_.MakeFolder(P("folder"));
  box_.WriteFile(P("f"), "x");
  // A valid stamp, so that the two refusals below can only come from the path.
  const std::uint32_t good = DosStamp(2020, 1, 2, 3, 4, 6);
  EXPECT_FALSE(fs().SetLocalDosStamp(P("folder"), good));
  EXPECT_FALSE(fs().SetLocalDosStamp(P("missing"), good));
  // (February 29 of a common year is refused by Windows but taken by Wine 8.)
  const std::uint32_t bad[] = {
      DosStamp(2020, 13, 1, 0, 0, 0), DosStamp(2020, 0, 1, 0, 0, 0),
      DosStamp(2020, 1, 0, 0, 0, 0),  DosStamp(2020, 4, 31, 0, 0, 0),
      DosStamp(2020, 1, 1, 24, 0, 0), DosStamp(2020, 1, 1, 0, 60, 0),
      DosStamp(2020, 1, 1, 0, 0, 60),
  };
  for (const std::uint32_t stamp : bad)
    EXPECT_FALSE(fs().SetLocalDosStamp(P("f"), stamp)) << std::hex << stamp;
}

TEST_F(FileSystemTest, LengthOpenedForReadWriteOrTheCode) {
  box_.WriteFile(P("five"), "12345");
  box_.MakeFolder(P("folder"));
  EXPECT_EQ(fs().LengthOpenedForReadWrite(P("FIVE")), 5);
  const struct {
    std::string path;
    std::uint32_t code;
  } cases[] = {
      {P("missing"), kErrorFileNotFound},
      {P("missing\\f"), kErrorPathNotFound},
      {P("folder"), kErrorAccessDenied},
      {P("five\\"), 123},  // ERROR_INVALID_NAME
  };
  for (const auto& c : cases) {
    // The length is dropped: only the code counts, and a call that wrongly succeeded would show as
    // 0.
    EXPECT_EQ(IoCode([&] { fs().LengthOpenedForReadWrite(c.path); }), c.code) << c.path;
  }
}

TEST_F(FileSystemTest, ReadWholeFileGivesEveryByteOrNothing) {
  std::string content;
  // Since 7 is odd, any 256 bytes in a row take every value once, zero, line ends and Ctrl-Z among
  // them. A read in text mode, or one that stopped at a zero, would not match.
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(i * 7));
  box_.WriteFile(P("f"), content);
  box_.MakeFolder(P("folder"));
  EXPECT_EQ(fs().ReadWholeFile(P("f")), content);
  EXPECT_FALSE(fs().ReadWholeFile(P("missing")).has_value());
  EXPECT_FALSE(fs().ReadWholeFile(P("folder")).has_value());
}

TEST_F(FileSystemTest, CreateOrTruncateWritesAFreshFile) {
  // The old content is 20 bytes and the new one 5, so any tail left by a missing truncation would
  // show.
  box_.WriteFile(P("long"), "a longer old content");
  auto file = fs().CreateOrTruncate(P("LONG"));
  file->Write("new", 3);
  // Windows opens the file for this writer alone: its bytes are read once it is closed.
  file->Flush();
  // Writing nothing is allowed, and the next write goes on right after "new".
  file->Write("", 0);
  file->Write("er", 2);
  file->Flush();
  file->Close();
  EXPECT_EQ(fs().ReadWholeFile(P("long")), "newer");
  // After Close the object must raise on use rather than drop the bytes silently. Any code will
  // do.
  EXPECT_EQ(IoCode([&] { file->Write("x", 1); }) != 0, true);
  EXPECT_EQ(IoCode([&] { file->Flush(); }) != 0, true);

  auto created = fs().CreateOrTruncate(P("created"));
  created->Close();
  EXPECT_EQ(fs().ReadWholeFile(P("created")), "");
}

TEST_F(FileSystemTest, OpenForAppendWritesOnAtTheEnd) {
  box_.WriteFile(P("part"), "first half, ");
  auto file = fs().OpenForAppend(P("PART"));
  file->Write("second half", 11);
  file->Close();
  EXPECT_EQ(fs().ReadWholeFile(P("part")), "first half, second half");

  box_.MakeFolder(P("folder"));
  // Appending needs an existing file, unlike CreateOrTruncate, which makes one.
  EXPECT_EQ(IoCode([&] { fs().OpenForAppend(P("missing")); }), kErrorFileNotFound);
  EXPECT_EQ(IoCode([&] { fs().OpenForAppend(P("folder")); }), kErrorAccessDenied);
  EXPECT_FALSE(fs().Attributes(P("missing")).has_value()) << "it creates nothing";
}

TEST_F(FileSystemTest, CreateOrTruncateRaisesTheCode) {
  box_.MakeFolder(P("folder"));
  const struct {
    std::string path;
    std::uint32_t code;
  } cases[] = {
      {P("folder"), kErrorAccessDenied},
      {P("missing\\f"), kErrorPathNotFound},
      {P("new\\"), 123},  // ERROR_INVALID_NAME
  };
  // No file is opened in these cases; the failure arrives as an exception from the call itself,
  // not as a null pointer.
  for (const auto& c : cases)
    EXPECT_EQ(IoCode([&] { fs().CreateOrTruncate(c.path); }), c.code) << c.path;
}

TEST_F(FileSystemTest, AReadOnlyFileCannotBeOpenedForWriting) {
  // Where the read-only mark does not stop the user, the refusals below could not happen, so the
  // test is skipped instead of failing.
  if (!box_.ReadOnlyIsEnforced()) {
    GTEST_SKIP() << "this system lets the user write read-only files (Wine run as root)";
  }
  box_.WriteFile(P("ro"), "keep");
  // The fallback here is 0 and in the comparison at the end 1, so two missing stamps cannot pass
  // as equal.
  const std::uint32_t stamp = fs().LocalDosStamp(P("ro")).value_or(0);
  box_.SetReadOnly(P("ro"), true);
  EXPECT_EQ(IoCode([&] { fs().LengthOpenedForReadWrite(P("ro")); }), kErrorAccessDenied);
  EXPECT_EQ(IoCode([&] { fs().CreateOrTruncate(P("ro")); }), kErrorAccessDenied);
  EXPECT_EQ(IoCode([&] { fs().OpenForAppend(P("ro")); }), kErrorAccessDenied);
  // The stamp is a valid one, so only the read-only mark can be the reason for the refusal.
  EXPECT_FALSE(fs().SetLocalDosStamp(P("ro"), DosStamp(2020, 1, 2, 3, 4, 6)));
  // None of the refused calls may have touched the file: CreateOrTruncate in particular must fail
  // before it empties it.
  EXPECT_EQ(fs().ReadWholeFile(P("ro")), "keep");
  EXPECT_EQ(fs().LocalDosStamp(P("ro")).value_or(1), stamp);
  box_.SetReadOnly(P("ro"), false);
}

}  // namespace
}  // namespace tolvane::platform
