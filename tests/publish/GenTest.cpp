// gen: the rows it writes for a release folder, the faults it refuses, and a
// signed list.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/DosStamp.h"
#include "tests/publish/ReleaseTree.h"
#include "tools/publish/ClientReading.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/TimeFormat.h"

namespace tolvane::testing {
namespace {

using publish::ListOptions;
using publish::PublishError;

// Builds small release folders, maps them to Windows folders and compares the list, manifest and
// warnings that come back with exact expected values. Tables of cases drive the row format, the
// refused releases and the refused mapping files, while single tests cover folder order, code
// pages, reading back and signing. A test that needs a release makes its own ReleaseTree, fills
// and maps it, and then generates or scans, so no release passes from one test to the next. A code
// page of 0 given to WithFormat selects the one that belongs to the time form.
ListOptions WithFormat(const std::string& format, int codePage = 0) {
  ListOptions options;
  options.timeFormat = publish::TimeFormatNamed(format);
  options.codePage = codePage != 0 ? codePage : options.timeFormat.codePage;
  return options;
}

// The FILE row gen writes for one file stamped at an instant, in a zone and form.
struct RowCase {
  // Becomes the last part of the test's name, so it must be unique in its table and hold nothing
  // but letters, digits and underscores, as GoogleTest requires.
  const char* what;
  const char* zone;
  // Seconds since 1970 in UTC. Odd values are welcome here, because the rounding to even seconds
  // is part of what the rows check.
  std::int64_t utc;
  const char* format;
  // Compared byte for byte, so Korean words stand here as code page 949 bytes and not as UTF-8.
  const char* row;
};

class GenRow : public ::testing::TestWithParam<RowCase> {};

// One file of five bytes in one mapped folder keeps everything but the stamp constant, so a
// failing case points at the zone or the time form. For example, 06:04:07 UTC is 15:04:07 in
// Seoul, and the odd second drops to give 15:04:06.
TEST_P(GenRow, StampsInTheClientsZoneAndFormRoundedDownToEvenSeconds) {
  const RowCase& c = GetParam();
  ReleaseTree tree;
  tree.AddFile("/Tessaline/a.dat", "12345", c.utc);
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  const auto list = tree.Generate(c.zone, WithFormat(c.format));
  // The whole list is compared, not just the last row, so an extra line fails too. No MKDIR line
  // is expected for this folder, unlike the bin folder in the tests below.
  EXPECT_EQ(
      ListLines(list.text),
      (std::vector<std::string>{"SPATH /Tessaline/", "CPATH C:\\Ombrix\\Tessaline\\", c.row}));
  // Must stop the test when it fails, since the next lines index the first entry.
  ASSERT_EQ(list.manifest.size(), 1u);
  EXPECT_EQ(list.manifest[0].serverPath, "/Tessaline/a.dat");
  EXPECT_EQ(list.manifest[0].localPath, "C:\\Ombrix\\Tessaline\\a.dat");
}

// Berlin at 12:00 UTC gives 14:00 in July and 13:00 in January, so the offset has to come from the
// file's date and not from today's. New York's clocks jump from 2:00 to 3:00 at 07:00 UTC on 8
// March 2026, so 07:30 UTC must read 3:30. Kolkata's half-hour offset carries 18:45:01 over
// midnight to 00:15:00 on the next day. The 12-hour rows fix that both midnight and noon are
// written as 12, not 0.
INSTANTIATE_TEST_SUITE_P(
    Zones, GenRow,
    ::testing::Values(RowCase{"offset_odd_second", "Asia/Seoul", Utc(2026, 12, 1, 6, 4, 7),
                              "H:mm:ss", "FILE a.dat 5 2026-12-01 15:04:06"},
                      RowCase{"summer_time", "Europe/Berlin", Utc(2026, 7, 14, 12, 0, 0), "H:mm:ss",
                              "FILE a.dat 5 2026-07-14 14:00:00"},
                      RowCase{"winter_time", "Europe/Berlin", Utc(2026, 1, 14, 12, 0, 0), "H:mm:ss",
                              "FILE a.dat 5 2026-01-14 13:00:00"},
                      RowCase{"day_rolls_over", "Asia/Kolkata", Utc(2026, 5, 5, 18, 45, 1),
                              "HH:mm:ss", "FILE a.dat 5 2026-05-06 00:15:00"},
                      RowCase{"after_spring_forward", "America/New_York", Utc(2026, 3, 8, 7, 30, 0),
                              "en-US", "FILE a.dat 5 2026-03-08 3:30:00 AM"},
                      RowCase{"midnight_12_hour", "UTC", Utc(2026, 2, 1, 0, 0, 1), "en-US",
                              "FILE a.dat 5 2026-02-01 12:00:00 AM"},
                      RowCase{"noon_12_hour", "UTC", Utc(2026, 2, 1, 12, 59, 59), "en-US",
                              "FILE a.dat 5 2026-02-01 12:59:58 PM"},
                      RowCase{"korean_words_first", "Asia/Seoul", Utc(2026, 12, 1, 6, 4, 6),
                              "ko-KR", "FILE a.dat 5 2026-12-01 \xBF\xC0\xC8\xC4 3:04:06"},
                      RowCase{"korean_morning", "Asia/Seoul", Utc(2026, 12, 1, 0, 0, 0), "ko-KR",
                              "FILE a.dat 5 2026-12-01 \xBF\xC0\xC0\xFC 9:00:00"}),
    [](const auto& p) { return std::string(p.param.what); });

// Files are added in reverse order and the subfolder is mapped before its parent, so the expected
// text shows two separate rules: folders keep the order of the mapping, and files inside a folder
// are sorted.
TEST(Gen, FoldersInMappingOrderWithTheirFilesByName) {
  ReleaseTree tree;
  const std::int64_t t = Utc(2026, 12, 1, 6, 0, 0);
  tree.AddFile("/Tessaline/bin/b.dll", "bb", t);
  tree.AddFile("/Tessaline/bin/a.exe", "a", t);
  tree.AddFile("/Tessaline/readme.txt", "r", t);
  // A mapped parent does not take in its subfolders: this file gets no row, and its folder is
  // named in the one warning checked at the end.
  tree.AddFile("/Tessaline/bin/old/skipped.txt", "not mapped", t);
  // An existing list in the folder must not become a row of the new one. It is left out without a
  // warning, as the count of one below shows.
  tree.AddFile("/Tessaline/UpGradeList.Txt", "an older list", t);
  tree.Map("DFILE C:\\Ombrix\\Tessaline\\*.tmp");
  // Written without closing slashes on purpose; the SPATH and CPATH lines must still come out with
  // them.
  tree.Map("/Tessaline/bin = C:\\Ombrix\\Tessaline\\bin");
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  const auto list = tree.Generate("UTC");
  EXPECT_EQ(ListLines(list.text), (std::vector<std::string>{
                                      "DFILE C:\\Ombrix\\Tessaline\\*.tmp",
                                      "MKDIR C:\\Ombrix\\Tessaline\\bin\\",
                                      "SPATH /Tessaline/bin/",
                                      "CPATH C:\\Ombrix\\Tessaline\\bin\\",
                                      "FILE a.exe 1 2026-12-01 6:00:00",
                                      "FILE b.dll 2 2026-12-01 6:00:00",
                                      "SPATH /Tessaline/",
                                      "CPATH C:\\Ombrix\\Tessaline\\",
                                      "FILE readme.txt 1 2026-12-01 6:00:00",
                                  }));
  // ListLines splits the text, so the line ending is checked on the raw bytes: the last row is
  // terminated with CRLF too.
  EXPECT_EQ(list.text.substr(list.text.size() - 2), "\r\n");
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_NE(list.warnings[0].find("/Tessaline/bin/old/"), std::string::npos);
}

// The file name goes in as UTF-8 and must come out in the code page of the ko-KR form. Such a name
// is allowed but draws a warning that names the code page, since a client on another one would
// read different characters.
TEST(Gen, KoreanNamesInCodePage949) {
  ReleaseTree tree;
  tree.AddFile("/Tessaline/\xEC\x95\x88\xEB\x82\xB4.txt", "guide", Utc(2026, 12, 1, 6, 0, 0));
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  const auto list = tree.Generate("Asia/Seoul", WithFormat("ko-KR"));
  // 안내 in CP949.
  EXPECT_EQ(ListLines(list.text).back(),
            "FILE \xBE\xC8\xB3\xBB.txt 5 2026-12-01 \xBF\xC0\xC8\xC4 3:00:00");
  ASSERT_EQ(list.warnings.size(), 1u);
  EXPECT_NE(list.warnings[0].find("code page 949"), std::string::npos);
}

// A release gen refuses, and what its message names.
struct BadRelease {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach kDec because
  // it lives at namespace scope.
  void (*build)(ReleaseTree&);
  // Overrides the form's own code page, because whether a name can be written depends on it: the
  // Korean name is refused for 1252, while the test above accepts one for 949.
  int codePage;
  std::vector<const char*> named;  // all of these are in the message
};

class GenRefuses : public ::testing::TestWithParam<BadRelease> {};

TEST_P(GenRefuses, NamesEachFileAtFault) {
  const BadRelease& c = GetParam();
  ReleaseTree tree;
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  // A faultless file beside the faulty ones. Its name must not turn up in the message, which shows
  // that the refusal names the culprits and not the whole folder.
  tree.AddFile("/Tessaline/fine.txt", "fine", Utc(2026, 12, 1, 6, 0, 0));
  c.build(tree);
  try {
    tree.Generate("UTC", WithFormat("H:mm:ss", c.codePage));
    // FAIL returns from the test without throwing, so the handler below sees nothing but gen's own
    // refusal. An exception of another type escapes and fails the test as well.
    FAIL() << "gen accepted the release";
  } catch (const PublishError& e) {
    const std::string message = e.what();
    for (const char* part : c.named) EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(message.find("fine.txt"), std::string::npos) << message;
  }
}

const std::int64_t kDec = Utc(2026, 12, 1, 6, 0, 0);

// Several cases sit right on a limit: 2147483648 bytes is 2 to the power 31, one more than a
// signed 32-bit size can hold. When a limit moves, its case here has to move with it.
INSTANTIATE_TEST_SUITE_P(
    Faults, GenRefuses,
    ::testing::Values(
        BadRelease{"blank_in_name",
                   [](ReleaseTree& r) { r.AddFile("/Tessaline/read me.txt", "x", kDec); },
                   1252,
                   {"/Tessaline/read me.txt", "blank"}},
        BadRelease{"korean_name_for_western_clients",
                   [](ReleaseTree& r) { r.AddFile("/Tessaline/\xEC\x95\x88.txt", "x", kDec); },
                   1252,
                   {"/Tessaline/\xEC\x95\x88.txt", "code page 1252"}},
        BadRelease{"thai_name_for_korean_clients",
                   [](ReleaseTree& r) { r.AddFile("/Tessaline/\xE0\xB8\x81.txt", "x", kDec); },
                   949,
                   {"code page 949"}},
        BadRelease{"before_1980",
                   [](ReleaseTree& r) {
                     // The last even second before 1980, the first year a DOS stamp can hold.
                     // Generation runs in UTC, so the zone cannot shift it over the boundary.
                     r.AddFile("/Tessaline/old.txt", "x", Utc(1979, 12, 31, 23, 59, 58));
                   },
                   1252,
                   {"/Tessaline/old.txt", "1979", "1980 to 2099"}},
        BadRelease{"after_2099",
                   [](ReleaseTree& r) {
                     // The first second after the accepted range of 1980 to 2099.
                     r.AddFile("/Tessaline/future.txt", "x", Utc(2100, 1, 1, 0, 0, 0));
                   },
                   1252,
                   {"/Tessaline/future.txt", "2100"}},
        BadRelease{
            "two_gibibytes",
            [](ReleaseTree& r) { r.AddSparseFile("/Tessaline/huge.bin", 2147483648LL, kDec); },
            1252,
            {"/Tessaline/huge.bin", "2 GiB"}},
        BadRelease{"one_file_on_windows",
                   [](ReleaseTree& r) {
                     // The two names differ in case alone. They are separate files on a
                     // case-sensitive host, but would overwrite each other in the client's folder.
                     r.AddFile("/Tessaline/Setup.ini", "x", kDec);
                     r.AddFile("/Tessaline/SETUP.INI", "y", kDec);
                   },
                   1252,
                   {"the same local file"}},
        BadRelease{"device_name",
                   [](ReleaseTree& r) { r.AddFile("/Tessaline/con.txt", "x", kDec); },
                   1252,
                   {"/Tessaline/con.txt", "device"}},
        BadRelease{"character_windows_refuses",
                   [](ReleaseTree& r) { r.AddFile("/Tessaline/a:b.txt", "x", kDec); },
                   1252,
                   {"/Tessaline/a:b.txt", "':'"}},
        BadRelease{"every_fault_at_once",
                   [](ReleaseTree& r) {
                     // Two unrelated faults, a blank in a name and a year before 1980. Both paths
                     // must be in one message, so gen may not stop at the first fault it meets.
                     r.AddFile("/Tessaline/a b.txt", "x", kDec);
                     r.AddFile("/Tessaline/old.txt", "x", Utc(1975, 1, 1, 0, 0, 0));
                   },
                   1252,
                   {"/Tessaline/a b.txt", "/Tessaline/old.txt"}}),
    [](const auto& p) { return std::string(p.param.what); });

// Mapping files gen refuses, and the line it names.
struct BadMapping {
  const char* what;
  const char* text;
  const char* named;
};

class GenMapping : public ::testing::TestWithParam<BadMapping> {};

// Parsing and scanning share one try block because the faults show up at different stages: a
// missing equals sign can be seen in the text alone, but a missing folder needs the release on
// disk.
TEST_P(GenMapping, NamesTheLine) {
  ReleaseTree tree;
  // Present so that the mappings of /Tessaline/bin can fail for their own fault and not because
  // the folder is missing.
  tree.AddFolder("/Tessaline/bin");
  try {
    const auto mapping = publish::ParseFolderMapping(GetParam().text, "mapping.txt");
    publish::ScanRelease(tree.root(), mapping);
    FAIL() << "accepted";
  } catch (const PublishError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GenMapping,
    ::testing::Values(
        BadMapping{"no_equals", "# folders\n/Tessaline/bin C:\\Ombrix\\Tessaline\\bin\n",
                   "mapping.txt:2:"},
        BadMapping{"relative_server_folder", "Tessaline/bin = C:\\Ombrix\\Tessaline\\bin\n",
                   "must start with '/'"},
        BadMapping{"local_folder_without_drive", "/Tessaline/bin = Ombrix\\Tessaline\\bin\n",
                   "full path on a drive"},
        BadMapping{"network_share", "/Tessaline/bin = \\\\server\\share\\bin\n",
                   "full path on a drive"},
        BadMapping{"mapped_twice", "/Tessaline/bin = C:\\a\\\n\n/Tessaline/bin/ = C:\\b\\\n",
                   "mapping.txt:3: the server folder /Tessaline/bin/ is mapped already on line 1"},
        BadMapping{"missing_folder", "/Tessaline/lib = C:\\Ombrix\\Tessaline\\lib\n",
                   "missing (mapped as /Tessaline/lib/)"},
        BadMapping{"nothing_mapped", "DFILE C:\\Ombrix\\Tessaline\\*.tmp\n",
                   "no folder is mapped"}),
    [](const auto& p) { return std::string(p.param.what); });

// Each row a client reads back must give it the stamp the file was published with.
TEST(Gen, TimeFormsThatClientsCannotReadBackAreRefused) {
  // Each form loses something: h without an AM or PM word cannot tell 3 from 15, H:mm has no
  // seconds, and mm:ss has no hour.
  for (const char* pattern : {"h:mm:ss", "H:mm", "HH:mm:ss t", "mm:ss"}) {
    EXPECT_THROW(publish::TimeFormatNamed(pattern), PublishError) << pattern;
  }
  const platform::TimeWords words = publish::TimeFormatNamed("en-US").Words();
  // Dereferencing needs a stamp that can be packed. The year is in range and the second is even,
  // so the value holds 15:04:06 exactly.
  const std::uint32_t stamp = *platform::PackDosStamp({2026, 12, 1, 15, 4, 6});
  EXPECT_EQ(publish::ReadBackProblem("FILE a 5 2026-12-01 3:04:06 PM", {"a", 5, stamp}, words), "");
  // Each line differs from the good row in one respect: the second, the half of the day, the
  // separators, the size, a doubled blank, or a fraction of a second.
  for (const char* line : {"FILE a 5 2026-12-01 3:04:07 PM", "FILE a 5 2026-12-01 3:04:06 AM",
                           "FILE a 5 2026-12-01 15.04.06", "FILE a 6 2026-12-01 3:04:06 PM",
                           "FILE a  5 2026-12-01 3:04:06 PM", "FILE a 5 2026-12-01 3:04:06.5 PM"}) {
    EXPECT_NE(publish::ReadBackProblem(line, {"a", 5, stamp}, words), "") << line;
  }
}

TEST(Gen, SignedListHasDigestsSerialAndASignatureClientsAccept) {
  ReleaseTree tree;
  // The digest expected below is the published SHA-256 test value for "abc", so it does not depend
  // on the code under test.
  tree.AddFile("/Tessaline/bin/a.exe", "abc", Utc(2026, 12, 1, 6, 0, 0));
  tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
  ListOptions options;
  options.serial = "12";
  options.digests = true;
  const auto list = tree.Generate("UTC", options);
  EXPECT_EQ(ListLines(list.text),
            (std::vector<std::string>{
                "SERIAL 12", "MKDIR C:\\Ombrix\\Tessaline\\bin\\", "SPATH /Tessaline/bin/",
                "CPATH C:\\Ombrix\\Tessaline\\bin\\",
                "SHA256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                "FILE a.exe 3 2026-12-01 6:00:00"}));

  // One level above the release root, so the private key never lies inside the folder being
  // published.
  const std::string keyFile = tree.root() + "/../release-key.pem";
  ASSERT_EQ(std::system(
                ("openssl ecparam -name prime256v1 -genkey -noout -out " + keyFile + " 2>/dev/null")
                    .c_str()),
            0);
  const std::string signature =
      publish::SignWithPrivateKey(keyFile, update::SignedKind::kUpgradeList, list.text);
  // Built from the public point alone, as a client would hold it, so the check cannot lean on the
  // private key.
  const auto clients = publish::SystemSignature({publish::PublicPointOfPrivateKey(keyFile)});
  // The digest covers the kind of file as well as the text, which is why the kind must match the
  // one used for signing.
  const auto digest = update::SignedDigest(update::SignedKind::kUpgradeList, list.text, *clients);
  ASSERT_TRUE(digest);
  EXPECT_TRUE(clients->Verifies(*digest, signature));
  std::string tampered = list.text;
  // Changes the size in the FILE row from 3 to 4 and keeps the length of the text the same. The
  // search text includes the blank and the year, so it cannot hit a 3 inside the digest.
  tampered[tampered.find("3 2026")] = '4';
  EXPECT_FALSE(
      publish::VerifiesAs(update::SignedKind::kUpgradeList, tampered, signature, *clients));
  // Typed: never a signature of the bare bytes, nor of another kind of file.
  EXPECT_FALSE(clients->Verifies(publish::BytesSha256(list.text), signature));
  // Same bytes, same key and same signature, but presented as another kind of file: a signed list
  // must not pass as a customer's version file.
  EXPECT_FALSE(
      publish::VerifiesAs(update::SignedKind::kCustomerFolder, list.text, signature, *clients));
}

}  // namespace
}  // namespace tolvane::testing
