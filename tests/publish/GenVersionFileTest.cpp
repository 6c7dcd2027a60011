// The version file gen writes into each customer folder: read back by the
// client's own reader, signed as a version file and as nothing else, and the
// folders it refuses to vouch for.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "update/SignedKind.h"
#include "update/VersionFile.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

// Fills one customer's folder in a temporary release, has the version file made from what lies
// there, and reads the result back with the update code's own reader. Making and writing are
// separate steps: the first inspects the folder and returns the contents and warnings, or throws,
// and the second puts the file and its signature on disk. The tests therefore look at the returned
// value where the decision matters, and at the written bytes where the format or signature does.
// The folder constant ends in a slash because file names are appended to it directly.
constexpr const char* kCustomer = "/Tessaline/CompanyCode/C001/";
const std::int64_t kStamp = Utc(2026, 12, 1, 6, 0, 0);

class GenVersionFile : public ::testing::Test {
 protected:
  void Add(const std::string& name, const std::string& content) {
    tree.AddFile(kCustomer + name, content, kStamp);
  }
  // Looked up again on each call from the release root and the customer code, the way the tool
  // finds it, and not built from kCustomer.
  std::string Folder() const { return publish::ReleaseCustomerFolder(tree.root(), "C001"); }
  // Raw bytes, so line endings and the binary signature reach the checks unchanged.
  std::string Written(const std::string& name) const {
    return publish::ReadFileBytes(tree.HostPath(kCustomer + name));
  }

  ReleaseTree tree;
};

// Runs the full cycle twice on one folder: first with a key, then without one after the stop flag
// has been cleared. The second half depends on the files left by the first.
TEST_F(GenVersionFile, NamesTheFolderAsClientsReadItAndIsSignedAsAVersionFile) {
  const std::string nextBuild = NextBuildSaying(u"1.4");
  Add("Quendro.exe", nextBuild);
  Add("mark.png", "PNG logo");
  Add("StopCheck.txt", "stop");
  EXPECT_EQ(publish::ReleaseCustomerCodes(tree.root()), std::vector<std::string>{"C001"});
  // The prefix lies outside the release root. The returned path is used for signing, while clients
  // get the .pub.pem file written beside it.
  const std::string key = NewReleaseKey(tree.root() + "/../release-key");

  publish::CustomerVersionFile made = publish::MakeCustomerVersionFile(Folder());
  publish::WriteCustomerVersionFile(made, key);
  // Nothing is being replaced here and the folder is in order, so a warning would be a false
  // alarm.
  EXPECT_TRUE(made.warnings.empty());

  const std::string text = Written("vercheck.txt");
  // Parsing with the client's reader, and not comparing text, ties the writer to what clients
  // understand.
  const update::VersionFile read = update::ReadVersionFile(text, publish::FixedLocale());
  EXPECT_EQ(read.version, "1.4");
  ASSERT_TRUE(read.nextBuild);
  EXPECT_EQ(read.nextBuild->size, static_cast<std::int64_t>(nextBuild.size()));
  EXPECT_EQ(read.nextBuild->digest, publish::BytesSha256(nextBuild));
  ASSERT_TRUE(read.logo);
  EXPECT_EQ(read.logo->name, "mark.png");
  // "PNG logo" is eight bytes long.
  EXPECT_EQ(read.logo->size, 8);
  EXPECT_EQ(read.logo->digest, publish::BytesSha256("PNG logo"));
  EXPECT_TRUE(read.stopFlag);
  // Today's builds without keys read the same first line.
  EXPECT_EQ(text.rfind("Tolvane=1.4\r\n", 0), 0u);

  const auto clients =
      publish::SystemSignature(publish::ReadPublicKeys(tree.root() + "/../release-key.pub.pem"));
  const std::string signature = Written("vercheck.txt.sig");
  const auto digest = update::SignedDigest(update::SignedKind::kCustomerFolder, text, *clients);
  ASSERT_TRUE(digest);
  EXPECT_TRUE(clients->Verifies(*digest, signature));
  // The signature is bound to its kind: the same text and key must fail when taken as an upgrade
  // list, and below as a bare digest.
  EXPECT_FALSE(publish::VerifiesAs(update::SignedKind::kUpgradeList, text, signature, *clients));
  EXPECT_FALSE(clients->Verifies(publish::BytesSha256(text), signature));

  // Written again without the key: the old signature would not match, so it goes.
  Add("StopCheck.txt", "");
  // Made afresh, because the earlier value still carries the stop flag. The empty StopCheck.txt
  // now stands for no stop, although the file exists.
  made = publish::MakeCustomerVersionFile(Folder());
  publish::WriteCustomerVersionFile(made, std::nullopt);
  EXPECT_FALSE(update::ReadVersionFile(Written("vercheck.txt"), publish::FixedLocale()).stopFlag);
  EXPECT_FALSE(fs::exists(tree.HostPath(std::string(kCustomer) + "vercheck.txt.sig")));
}

TEST_F(GenVersionFile, AFolderWithoutNextBuildOffersNoVersion) {
  Add("vercheck.txt", "Tolvane=1.4\r\n");
  Add("mark.gif", "GIF");
  const publish::CustomerVersionFile made = publish::MakeCustomerVersionFile(Folder());
  EXPECT_EQ(made.file.version, "");
  EXPECT_FALSE(made.file.nextBuild);
  ASSERT_TRUE(made.file.logo);
  EXPECT_EQ(made.file.logo->name, "mark.gif");
  EXPECT_FALSE(made.file.stopFlag);
  // The hand-written version it replaces named one: said, not silently dropped.
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_NE(made.warnings[0].find("named 1.4; now no version"), std::string::npos);
}

// The explicit false wins over the "stop" in the folder, but clients without release keys go by
// StopCheck.txt itself, so the disagreement has to be reported.
TEST_F(GenVersionFile, AStopFlagGivenAgainstStopCheckTxtIsKeptAndNamed) {
  Add("StopCheck.txt", "stop");
  const publish::CustomerVersionFile made = publish::MakeCustomerVersionFile(Folder(), false);
  EXPECT_FALSE(made.file.stopFlag);
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_NE(made.warnings[0].find("clients without release keys read"), std::string::npos);
}

struct RefusedFolder {
  const char* what;
  std::function<void(ReleaseTree&)> fill;
  // A part of the expected message, specific enough to show that the folder was refused for this
  // fault and not for another.
  const char* message;
};

class GenVersionFileRefuses : public ::testing::TestWithParam<RefusedFolder> {};

TEST_P(GenVersionFileRefuses, TheFolderWithoutWritingAnything) {
  ReleaseTree tree;
  // Created before the case fills it, so that the customer's folder is there whatever the case
  // adds.
  tree.AddFolder(kCustomer);
  GetParam().fill(tree);
  try {
    publish::MakeCustomerVersionFile(publish::ReleaseCustomerFolder(tree.root(), "C001"));
    FAIL() << "made a version file";
  } catch (const publish::PublishError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
  // No case puts a vercheck.txt in place, so finding one here would mean that a refused folder was
  // written to after all.
  EXPECT_FALSE(fs::exists(tree.HostPath(std::string(kCustomer) + "vercheck.txt")));
}

// The table's lambdas have no fixture to call Add on, so this does the same for a tree passed in.
void AddFile(ReleaseTree& tree, const std::string& name, const std::string& content) {
  tree.AddFile(kCustomer + name, content, kStamp);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, GenVersionFileRefuses,
    ::testing::Values(RefusedFolder{"next_build_without_version_resource",
                                    [](ReleaseTree& release) {
                                      // Begins with the MZ of a Windows program but has no
                                      // structure behind it, so the version lookup must end in a
                                      // refusal and not in an empty version.
                                      AddFile(release, "Quendro.exe", "MZ not a program");
                                    },
                                    "Quendro.exe: no version resource"},
                      RefusedFolder{"version_with_a_blank",
                                    [](ReleaseTree& release) {
                                      // A blank counts as not printable here, so "1.4 b" is
                                      // refused although all its characters are ASCII.
                                      AddFile(release, "Quendro.exe", NextBuildSaying(u"1.4 b"));
                                    },
                                    "'1.4 b' is not printable ASCII"},
                      RefusedFolder{"version_not_ascii",
                                    [](ReleaseTree& release) {
                                      AddFile(release, "Quendro.exe",
                                              NextBuildSaying(u"1.4\u00e9"));
                                    },
                                    "is not printable ASCII"},
                      RefusedFolder{"next_build_over_the_bound",
                                    [](ReleaseTree& release) {
                                      // One byte over the limit, the smallest size that must be
                                      // refused. The 67108864 in the message is 64 times 1024
                                      // times 1024.
                                      release.AddSparseFile(std::string(kCustomer) + "Quendro.exe",
                                                            update::kMaxNextBuildSize + 1, kStamp);
                                    },
                                    "clients fetch a next build of at most 67108864 bytes"},
                      RefusedFolder{"empty_logo",
                                    [](ReleaseTree& release) { AddFile(release, "mark.png", ""); },
                                    "mark.png: empty"},
                      RefusedFolder{"two_logo_kinds",
                                    [](ReleaseTree& release) {
                                      // Either logo would be accepted alone. With both there is no
                                      // rule for choosing, so gen names the two and leaves the
                                      // choice to the publisher.
                                      AddFile(release, "mark.png", "PNG");
                                      AddFile(release, "mark.ico", "ICO");
                                    },
                                    "holds mark.png and mark.ico; keep one logo kind"}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tolvane::testing
