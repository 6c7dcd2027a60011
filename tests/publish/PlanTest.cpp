// plan: the client's interpreter over a copy of an installation, given as a folder
// standing for C:\ or as a listing.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/Plan.h"
#include "tools/publish/PlanCustomerFolder.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/ZoneClock.h"
#include "update/FileForms.h"
#include "update/ReleaseCheck.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

// In Asia/Seoul, nine hours ahead of UTC, this instant reads 2026-12-01 15:04:06, the stamp that
// the expected reasons and the hand-written FILE rows spell out.
const std::int64_t kPublished = Utc(2026, 12, 1, 6, 4, 6);

// The release a plan is made for, and a client's drive C with an older install.
class PlanFixture : public ::testing::Test {
 protected:
  PlanFixture() {
    tree.AddFile("/Tessaline/readme.txt", "read me", kPublished);
    tree.AddFile("/Tessaline/Halvenor.exe", "MZ 2.0", kPublished);
    tree.AddFile("/Tessaline/bin/skin.dat", "skin", kPublished);
    tree.Map("DFILE C:\\Ombrix\\Tessaline\\*.tmp");
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    // The drive lies beside the release folder inside the same temporary folder, so a scan of the
    // release does not pick it up. Only the path is set here; a test has to create the folder,
    // through Install or directly, before the plan copies it.
    drive = tree.root() + "/../drive_c";
  }

  void Install(const std::string& winRelative, const std::string& content, std::int64_t utc) {
    const std::string path = drive + "/" + winRelative;
    fs::create_directories(fs::path(path).parent_path());
    publish::WriteFileBytes(path, content);
    // The stamp is set last because writing the content sets the file's time to now, and the plan
    // compares this time with the list.
    const struct timespec times[2] = {{utc, 0}, {utc, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  // Runs the list on a scratch copy of the folders it names, so the deletions and new folders of
  // the plan take effect in the copy and the drive can be checked afterwards. The customer code
  // C001 ends up in customerFolder.
  publish::Plan PlanFromDrive(const std::string& list) {
    publish::ScratchInstallation scratch;
    scratch.CopyFolders(drive, publish::FoldersOfList(list));
    return publish::PlanRun(list, scratch, {}, "C001");
  }

  // Must be the zone the tests generate their lists for: a list holds wall-clock times without a
  // zone, and they are compared with the installed files' times as read on the client.
  const publish::ScopedTimeZone clients{"Asia/Seoul"};
  ReleaseTree tree;
  std::string drive;
};

TEST_F(PlanFixture, CopyOfADriveShowsFoldersDeletionsAndFetchesAndLeavesTheDriveAlone) {
  publish::ListOptions options;
  options.serial = "3";
  const std::string list = tree.Generate("Asia/Seoul", options).text;
  // Names found as Windows finds them, without regard to letter case.
  Install("Ombrix/tessaline/README.TXT", "read me", kPublished);          // current
  Install("Ombrix/tessaline/Halvenor.exe", "MZ 2.0", kPublished + 3600);  // an hour off
  Install("Ombrix/tessaline/session.tmp", "scratch", kPublished);

  const publish::Plan plan = PlanFromDrive(list);
  EXPECT_TRUE(plan.stoppedAt.empty()) << plan.stoppedAt;
  // The new folder takes its parent's spelling as found on the drive, tessaline, while the
  // deletion and the fetch below keep the list's Tessaline.
  EXPECT_EQ(plan.foldersMade, std::vector<std::string>{"C:\\Ombrix\\tessaline\\bin\\"});
  // A list with a serial is a release: its deletion and its fetches go in at one commit.
  EXPECT_TRUE(plan.release);
  EXPECT_EQ(plan.filesDeleted, std::vector<std::string>{"C:\\Ombrix\\Tessaline\\session.tmp"});
  // Halvenor.exe has 6 bytes and skin.dat 4; the current readme.txt adds nothing.
  EXPECT_EQ(plan.bytesByVolume, (std::map<std::string, std::int64_t>{{"C:\\", 6 + 4}}));
  EXPECT_NE(publish::FormatPlan(plan).find("Commit: 2 files replaced, 1 deleted"),
            std::string::npos);
  ASSERT_EQ(plan.fetches.size(), 2u);
  EXPECT_EQ(plan.fetches[0].serverPath, "/Tessaline/Halvenor.exe");
  EXPECT_EQ(plan.fetches[0].reason,
            "stamp differs (listed 2026-12-01 15:04:06, installed 2026-12-01 16:04:06)");
  EXPECT_EQ(plan.fetches[1].localPath, "C:\\Ombrix\\Tessaline\\bin\\skin.dat");
  EXPECT_EQ(plan.fetches[1].reason, "missing");
  // False because the plan makes bin before it reaches this fetch, as foldersMade shows.
  EXPECT_FALSE(plan.fetches[1].folderMissing);
  // The customer folder hangs off the server folder of the last file fetched, whose closing slash
  // stays and gives the double one. Here that was skin.dat in /Tessaline/bin/; a plan with no
  // fetch uses /Tessaline, as the next test expects.
  EXPECT_EQ(plan.customerFolder, "/Tessaline/bin//CompanyCode/C001");
  // The installation itself is untouched.
  EXPECT_TRUE(fs::exists(drive + "/Ombrix/tessaline/session.tmp"));
  EXPECT_FALSE(fs::exists(drive + "/Ombrix/tessaline/bin"));
}

TEST_F(PlanFixture, UpToDateInstallationFetchesNothingAndLooksBelowTheProductFolder) {
  Install("Ombrix/Tessaline/readme.txt", "read me", kPublished);
  // Stamps are compared in two-second steps: 15:04:07 falls into the same step as the listed
  // 15:04:06, so the file counts as current.
  Install("Ombrix/Tessaline/Halvenor.exe", "MZ 2.0", kPublished + 1);  // same two seconds
  Install("Ombrix/Tessaline/bin/skin.dat", "skin", kPublished);
  const publish::Plan plan = PlanFromDrive(tree.Generate("Asia/Seoul").text);
  EXPECT_TRUE(plan.fetches.empty());
  EXPECT_EQ(plan.customerFolder, "/Tessaline/CompanyCode/C001");
}

TEST_F(PlanFixture, FetchIntoAFolderNoLineMakesFails) {
  fs::create_directories(drive);
  // SPATH and CPATH only say where files come from and go to; neither makes x on the client. The
  // fetch still appears in the plan, marked as lacking its folder.
  const std::string list =
      "SPATH /Tessaline/x/\r\nCPATH C:\\Ombrix\\Tessaline\\x\\\r\nFILE a.txt 1 2026-12-01 "
      "15:04:06\r\n";
  const publish::Plan plan = PlanFromDrive(list);
  ASSERT_EQ(plan.fetches.size(), 1u);
  EXPECT_TRUE(plan.fetches[0].folderMissing);
}

// Lists that make the client stop with its error box, and the line named.
struct Stop {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits and
  // underscores.
  const char* what;
  bool readOnly;
  const char* lastRow;
  const char* named;
};

class PlanStops : public PlanFixture, public ::testing::WithParamInterface<Stop> {};

TEST_P(PlanStops, AtTheLineTheClientStopsAt) {
  Install("Ombrix/Tessaline/readme.txt", "read me", kPublished);
  if (GetParam().readOnly) {
    fs::permissions(drive + "/Ombrix/Tessaline/readme.txt", fs::perms::owner_write,
                    fs::perm_options::remove);
  }
  const std::string list = std::string("SPATH /Tessaline/\r\nCPATH C:\\Ombrix\\Tessaline\\\r\n") +
                           GetParam().lastRow + "\r\n";
  const publish::Plan plan = PlanFromDrive(list);
  EXPECT_NE(plan.stoppedAt.find(GetParam().named), std::string::npos) << plan.stoppedAt;
  EXPECT_NE(publish::FormatPlan(plan).find("stops with an error box"), std::string::npos);
}

// The read-only row agrees with the installed readme.txt in size, 7 bytes for "read me", and in
// time, so the missing write permission alone causes the stop. The file is installed for the
// second row too, which gives its 12-hour time something to be compared with.
INSTANTIATE_TEST_SUITE_P(Lists, PlanStops,
                         ::testing::Values(Stop{"read_only_file", true,
                                                "FILE readme.txt 7 2026-12-01 15:04:06", "line 3"},
                                           Stop{"unreadable_time_of_an_installed_file", false,
                                                "FILE readme.txt 7 2026-12-01 3:04:06 nachm.",
                                                "is not a valid time"}),
                         [](const auto& p) { return std::string(p.param.what); });

TEST_F(PlanFixture, ListingFromThePreviousManifestFetchesWhatChanged) {
  // Taken before the edit below, so this manifest describes what clients have installed:
  // readme.txt with 7 bytes and the old stamp, against 11 bytes and a stamp one day later in the
  // new list.
  const auto previous = tree.Generate("Asia/Seoul");
  tree.AddFile("/Tessaline/readme.txt", "read me, v2", kPublished + 86400);
  const std::string list = tree.Generate("Asia/Seoul").text;
  publish::ScratchInstallation scratch;
  // A listing takes the place of a drive copy. A line ending in a backslash is a folder; a file
  // line has path, size and time parted by tabs. The added old.tmp gives the DFILE pattern
  // something to delete.
  scratch.FromListing(publish::ManifestText(previous.manifest) +
                          "C:\\Ombrix\\Tessaline\\bin\\\n"
                          "C:\\Ombrix\\Tessaline\\old.tmp\t3\t2020-01-01 00:00:00\n",
                      "listing");
  // With an empty customer code the plan shows a placeholder in its place.
  const publish::Plan plan = publish::PlanRun(list, scratch, {}, "");
  ASSERT_EQ(plan.fetches.size(), 1u);
  EXPECT_EQ(plan.fetches[0].serverPath, "/Tessaline/readme.txt");
  EXPECT_EQ(plan.filesDeleted, std::vector<std::string>{"C:\\Ombrix\\Tessaline\\old.tmp"});
  EXPECT_EQ(plan.customerFolder, "/Tessaline//CompanyCode/<code>");
  EXPECT_THROW(scratch.FromListing("C:\\a.txt\t12\tyesterday\n", "listing"), std::exception);
}

// The form a client would fetch a changed file in, by the client's own choice:
// the patch from the installed version, else the compressed file; a keyed list's
// base known by the installed file's digest, an unkeyed one's by its size and stamp.
enum class Installed { kFirstRelease, kEditedByHand, kMissing, kFirstReleaseListed };
struct FormCase {
  const char* what;
  bool keyed;
  Installed installed;
  const char* form;  // the start of PlannedFetch::form
};

class PlanForms : public PlanFixture, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PlanForms, ShowsTheFormTheClientWouldFetch) {
  const FormCase& c = GetParam();
  std::string first(30000, '\0');
  // The fixed seed gives the same content on every run. Sixteen letters carry four bits each, so
  // 30000 bytes can shrink to about 15000.
  std::mt19937 random(5);
  for (char& ch : first)
    ch = static_cast<char>('a' + random() % 16);  // compressible, as a program is
  tree.AddFile("/Tessaline/Halvenor.exe", first, kPublished);
  publish::ListOptions options;
  options.digests = c.keyed;
  // Has to run before the file changes: it puts the first release into the history, from which the
  // second run makes its patch.
  const publish::GeneratedList r1 = tree.GenerateWithForms("Asia/Seoul", options);
  std::string second = first;
  // Replaces six bytes by six, so the size stays 30000 and only the new stamp tells the versions
  // apart where the list has no digests.
  second.replace(2000, 6, "second");
  tree.AddFile("/Tessaline/Halvenor.exe", second, kPublished + 86400);
  const std::string list = tree.GenerateWithForms("Asia/Seoul", options).text;

  publish::ScratchInstallation scratch;
  if (c.installed == Installed::kFirstReleaseListed) {
    // No file bytes exist in this case, so the digest that identifies the base has to come from
    // the manifest.
    scratch.FromListing(publish::ManifestText(r1.manifest), "listing");
  } else {
    Install("Ombrix/Tessaline/readme.txt", "read me", kPublished);
    Install("Ombrix/Tessaline/bin/skin.dat", "skin", kPublished);
    std::string edited = first;
    // Flipping one bit keeps the size and changes the digest, which is what separates the unkeyed
    // hand-edited case from the keyed one.
    edited[100] ^= 1;
    if (c.installed != Installed::kMissing) {
      // The first release's size and stamp either way.
      Install("Ombrix/Tessaline/Halvenor.exe",
              c.installed == Installed::kEditedByHand ? edited : first, kPublished);
    }
    scratch.CopyFolders(drive, publish::FoldersOfList(list));
  }
  const publish::Plan plan = publish::PlanRun(list, scratch, {}, "C001");
  ASSERT_EQ(plan.fetches.size(), 1u) << publish::FormatPlan(plan);
  const publish::PlannedFetch& fetch = plan.fetches[0];
  EXPECT_EQ(fetch.form.rfind(c.form, 0), 0u) << fetch.form;
  const std::string forms = publish::DeltaFormsFolder(tree.root()) + "/Tessaline/";
  if (fetch.form.rfind("the patch", 0) == 0) {
    // A patch is named after the digest of the version it starts from. That is first even for the
    // hand-edited file, whose size and stamp pass for it.
    const std::string patch = update::PatchName("Halvenor.exe", publish::BytesSha256(first));
    EXPECT_EQ(fetch.form, "the patch " + patch);
    EXPECT_EQ(fetch.formBytes, std::int64_t(fs::file_size(forms + patch)));
    EXPECT_EQ(fetch.patchBase.substr(0, 16),
              update::Sha256Hex(publish::BytesSha256(first)).substr(0, 16));
  } else {
    EXPECT_EQ(fetch.formBytes, std::int64_t(fs::file_size(forms + "Halvenor.exe.zst")));
  }
  EXPECT_NE(publish::FormatPlan(plan).find(
                "Bytes fetched when every first form works: " + std::to_string(fetch.formBytes) +
                " (" + std::to_string(second.size()) + " as whole files)"),
            std::string::npos)
      << publish::FormatPlan(plan);
}

INSTANTIATE_TEST_SUITE_P(
    Installations, PlanForms,
    ::testing::Values(FormCase{"first_release", false, Installed::kFirstRelease, "the patch "},
                      FormCase{"first_release_keyed", true, Installed::kFirstRelease, "the patch "},
                      // By size and stamp an edited file is the base; the patch's checksum then
                      // fails on the client, which falls back. By digest it is no base at all.
                      FormCase{"edited_by_hand", false, Installed::kEditedByHand, "the patch "},
                      FormCase{"edited_by_hand_keyed", true, Installed::kEditedByHand,
                               "the compressed file "},
                      FormCase{"missing", false, Installed::kMissing, "the compressed file "},
                      FormCase{"listed_by_the_previous_manifest_keyed", true,
                               Installed::kFirstReleaseListed, "the patch "}),
    [](const auto& p) { return std::string(p.param.what); });

// After the list, the client's own customer-folder step over the release's folder:
// what an installed updater of a given version, with or without release keys,
// decides about the self-update and the logo.
struct CustomerCase {
  const char* what;
  const char* running;
  // Whether the updater holds the public half of the key; without any key it does not check the
  // signature.
  bool clientKeyed;
  bool folderSigned;
  const char* versionFile;
  const char* selfUpdate;
  const char* logo;
};

class PlanCustomer : public PlanFixture, public ::testing::WithParamInterface<CustomerCase> {};

TEST_P(PlanCustomer, DecidesAsTheClient) {
  const std::string folder = tree.root() + "/Tessaline/CompanyCode/C001";
  tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", NextBuildSaying(u"1.4"), kPublished);
  tree.AddFile("/Tessaline/CompanyCode/C001/mark.png", "PNG logo", kPublished);
  const std::string key = NewReleaseKey(tree.root() + "/../release-key");
  publish::CustomerVersionFile made = publish::MakeCustomerVersionFile(folder, std::nullopt, 3);
  publish::WriteCustomerVersionFile(made,
                                    GetParam().folderSigned ? std::optional(key) : std::nullopt);
  std::vector<platform::ReleaseKey> keys;
  if (GetParam().clientKeyed) keys = {publish::PublicPointOfPrivateKey(key)};

  publish::ScratchInstallation scratch;
  const publish::CustomerFolderPlan plan =
      publish::PlanCustomerFolder(folder, "C001", "/Tessaline", GetParam().running, keys, scratch);
  EXPECT_EQ(plan.versionFile.rfind(GetParam().versionFile, 0), 0u) << plan.versionFile;
  EXPECT_EQ(plan.selfUpdate, GetParam().selfUpdate);
  EXPECT_EQ(plan.logo, GetParam().logo);
  EXPECT_FALSE(plan.stopFlag);
}

// Version 1.4 is offered throughout: 1.3 accepts it, while 1.4 finds it not newer but still takes
// the logo. For an updater with a key, a missing signature drops both the update and the logo,
// although the folder holds the same files.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanCustomer,
    ::testing::Values(CustomerCase{"OlderUpdaterWithoutKeys", "1.3", false, false, "not checked",
                                   "accepted, version 1.4", "mark.png taken"},
                      CustomerCase{"TheOfferedVersionInstalled", "1.4", false, false, "not checked",
                                   "not newer than this build", "mark.png taken"},
                      CustomerCase{"KeyedUpdaterSignedFolder", "1.3", true, true, "signed",
                                   "accepted, version 1.4", "mark.png taken"},
                      CustomerCase{"KeyedUpdaterUnsignedFolder", "1.3", true, false,
                                   "signature missing", "none offered", "none"}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tolvane::testing
