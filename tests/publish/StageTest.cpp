// stage: the server's tree laid out from a release and its list.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/PublishError.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/Stage.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/TimeFormat.h"
#include "update/FileForms.h"
#include "update/ReleaseCheck.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

class Stage : public ::testing::Test {
 protected:
  Stage() {
    const std::int64_t t = Utc(2026, 12, 1, 6, 0, 0);
    tree.AddFile("/Tessaline/readme.txt", "read me", t);
    // 안내.txt: on the server under its CP949 bytes, as Korean clients ask for it.
    tree.AddFile("/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt", "guide", t);
    // The customer's files exist once in the release, below /Tessaline/; staging is what puts them
    // below /Tessaline/bin/ as well.
    tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", NextBuildSaying(u"1.4"), t);
    tree.AddFile("/Tessaline/CompanyCode/C001/mark.png", "PNG", t);
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    options.release = tree.root();
    // The list lies inside the release at its server path, while the output folder is a sibling
    // that the fixture does not create.
    options.list = tree.root() + "/Tessaline/UpGradeList.Txt";
    options.out = tree.root() + "/../out";
    // Must equal the code page given to the list in Generate, as both turn the same names into
    // client bytes.
    options.codePage = 949;
  }

  // The list and the customer folder's version file, as gen writes them (signed
  // with a key).
  // With `forms`, gen's compressed files and patches too (RELEASE.deltas/).
  void Generate(const std::optional<std::string>& key = std::nullopt, bool forms = false) {
    publish::ListOptions list;
    list.timeFormat = publish::TimeFormatNamed("ko-KR");
    list.codePage = 949;
    const std::string text =
        (forms ? tree.GenerateWithForms("Asia/Seoul", list) : tree.Generate("Asia/Seoul", list))
            .text;
    publish::WriteFileBytes(options.list, text);
    if (key) {
      publish::WriteFileBytes(
          options.list + ".sig",
          publish::SignWithPrivateKey(*key, update::SignedKind::kUpgradeList, text));
    }
    publish::CustomerVersionFile made =
        publish::MakeCustomerVersionFile(publish::ReleaseCustomerFolder(tree.root(), "C001"));
    publish::WriteCustomerVersionFile(made, key);
  }

  // `path` is compared byte for byte, so the UTF-8 and the CP949 spelling of a name are two
  // different files.
  bool Staged(const std::string& path) const { return fs::exists(options.out + path); }

  ReleaseTree tree;
  publish::StageOptions options;
};

TEST_F(Stage, FilesUnderTheirClientBytesCustomerFolderEverywhereListLast) {
  // The key pair is written beside the release, not into it.
  Generate(NewReleaseKey(tree.root() + "/../release-key"));
  const publish::StagedRelease staged = publish::StageRelease(options);
  EXPECT_TRUE(Staged("/Tessaline/readme.txt"));
  EXPECT_TRUE(Staged("/Tessaline/bin/\xBE\xC8\xB3\xBB.txt"));
  EXPECT_FALSE(Staged("/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt"));
  // Which customer folder a client opens depends on where its last fetch came from, so each mapped
  // folder needs a full copy.
  for (const char* place : {"/Tessaline/CompanyCode/C001/", "/Tessaline/bin/CompanyCode/C001/"}) {
    for (const char* name : {"vercheck.txt", "vercheck.txt.sig", "Quendro.exe", "mark.png"}) {
      EXPECT_TRUE(Staged(std::string(place) + name)) << place << name;
    }
  }
  EXPECT_TRUE(Staged("/Tessaline/UpGradeList.Txt"));

  std::vector<std::string> titles;
  for (const auto& step : staged.order) titles.push_back(step.title);
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "the files the list names", "the other customer files (logo, stop flag)",
                        "the next updater builds", "the version files and their signatures",
                        "last: the list and its signature"}));
  EXPECT_TRUE(staged.warnings.empty());

  // The logo and the next build are in place before the version file that vouches
  // for them; the version file and its signature go up under temporary names and
  // are renamed into place before the list goes up at all.
  const std::string script = publish::LftpScript(staged, options.out);
  const std::string place = "/Tessaline/bin/CompanyCode/C001/";
  // Gives the offset of the first match, so comparing two offsets compares the order of the steps.
  // It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  const auto at = [&](const std::string& line) {
    const std::size_t found = script.find(line);
    EXPECT_NE(found, std::string::npos) << line << " not in:\n" << script;
    return found;
  };
  // The searched text includes the closing quote, so vercheck.txt does not match inside
  // vercheck.txt.new.
  const std::size_t logo = at("-o \"" + place + "mark.png\"");
  const std::size_t nextBuild = at("-o \"" + place + "Quendro.exe\"");
  const std::size_t version = at("-o \"" + place + "vercheck.txt.new\"");
  const std::size_t signature = at("-o \"" + place + "vercheck.txt.sig.new\"");
  const std::size_t versionInPlace =
      at("mv \"" + place + "vercheck.txt.new\" \"" + place + "vercheck.txt\"");
  const std::size_t signatureInPlace =
      at("mv \"" + place + "vercheck.txt.sig.new\" \"" + place + "vercheck.txt.sig\"");
  const std::size_t list = at("-o \"/Tessaline/UpGradeList.Txt.new\"");
  const std::size_t listInPlace =
      at("mv \"/Tessaline/UpGradeList.Txt.new\" \"/Tessaline/UpGradeList.Txt\"");
  EXPECT_LT(logo, nextBuild);
  EXPECT_LT(nextBuild, version);
  EXPECT_LT(version, signature);
  // Both uploads are finished before the first rename, which keeps the time with a new version
  // file and an old signature down to two renames.
  EXPECT_LT(signature, versionInPlace);
  EXPECT_LT(versionInPlace, signatureInPlace);
  EXPECT_LT(signatureInPlace, list);
  EXPECT_LT(list, listInPlace);
  // No upload may follow once the list has its final name, since from then on clients can act on
  // it.
  EXPECT_EQ(script.find("put", listInPlace), std::string::npos);
}

// A customer folder changed after gen wrote its version file: clients with release
// keys would refuse what it holds.
TEST_F(Stage, RefusesACustomerFolderThatNoLongerMatchesItsVersionFile) {
  const std::string folder = "/Tessaline/CompanyCode/C001/";
  // Each change is stored here and run later, after Generate, together with the message it must
  // lead to.
  const std::vector<std::pair<std::function<void()>, std::string>> changes = {
      {[&] { tree.AddFile(folder + "Quendro.exe", NextBuildSaying(u"1.5"), 0); },
       "Quendro.exe: not the one vercheck.txt names"},
      {[&] { tree.AddFile(folder + "mark.png", "GIF", 0); },
       "mark.png: not the one vercheck.txt names"},
      {[&] { fs::remove(tree.HostPath(folder + "mark.png")); },
       "mark.png: named by vercheck.txt, not in the folder"}};
  for (const auto& [change, message] : changes) {
    SCOPED_TRACE(message);
    // Puts back what the pass before changed or removed, so that Generate describes a sound folder
    // and the change that follows is the only difference.
    tree.AddFile(folder + "Quendro.exe", NextBuildSaying(u"1.4"), 0);
    tree.AddFile(folder + "mark.png", "PNG", 0);
    Generate();
    change();
    try {
      publish::StageRelease(options);
      // Not FAIL, which would return from the test and skip the cleanup and the remaining changes.
      ADD_FAILURE() << "staged";
    } catch (const publish::PublishError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(Staged("/Tessaline/UpGradeList.Txt"));
    // The next pass needs the output folder gone: StageRelease refuses one that is not empty, and
    // that error would hide the expected one.
    fs::remove_all(options.out);
  }
}

TEST_F(Stage, WarnsOfAnUnsignedVersionFileBesideASignedList) {
  Generate(NewReleaseKey(tree.root() + "/../release-key"));
  // The list keeps its signature and only the version file loses its own. Staging still goes
  // through and reports this as a warning instead of throwing.
  fs::remove(tree.HostPath("/Tessaline/CompanyCode/C001/vercheck.txt.sig"));
  const publish::StagedRelease staged = publish::StageRelease(options);
  ASSERT_EQ(staged.warnings.size(), 1u);
  EXPECT_NE(staged.warnings[0].find("no vercheck.txt.sig beside a signed list"), std::string::npos)
      << staged.warnings[0];
}

TEST_F(Stage, RefusesAReleaseThatNoLongerMatchesItsList) {
  Generate();
  // The new text has 26 bytes where the list was made for 7, the two numbers the message has to
  // show.
  tree.AddFile("/Tessaline/readme.txt", "read me, changed after gen", Utc(2026, 12, 2, 0, 0, 0));
  try {
    publish::StageRelease(options);
    FAIL() << "staged";
  } catch (const publish::PublishError& e) {
    EXPECT_NE(std::string(e.what()).find("/Tessaline/readme.txt: 26 bytes, the list says 7"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(Staged("/Tessaline/UpGradeList.Txt"));
}

// Each row's compressed file and patches go up beside it, under the clients' bytes
// of its name, after the files and before the list; one that gen's forms folder
// no longer holds, or holds changed, is refused as a listed file would be.
TEST_F(Stage, SmallerFormsBesideTheirFilesBeforeTheListAndRefusedWhenTheyDiffer) {
  const std::string guide = "/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt";
  std::string v1(40000, '\0');
  std::mt19937 random(7);
  for (char& c : v1) c = static_cast<char>('a' + random() % 16);  // compressible text
  tree.AddFile(guide, v1, Utc(2026, 12, 1, 6, 0, 0));
  Generate(std::nullopt, true);
  std::string v2 = v1;
  v2.replace(1000, 5, "12345");
  tree.AddFile(guide, v2, Utc(2026, 12, 2, 6, 0, 0));
  Generate(std::nullopt, true);

  const std::string guideBytes = "/Tessaline/bin/\xBE\xC8\xB3\xBB.txt";
  const std::string patch =
      guideBytes + "." + update::Sha256Hex(publish::BytesSha256(v1)).substr(0, 16) + ".zpatch";
  const publish::StagedRelease staged = publish::StageRelease(options);
  EXPECT_TRUE(Staged(guideBytes + ".zst"));
  EXPECT_TRUE(Staged(patch));
  EXPECT_FALSE(Staged("/Tessaline/readme.txt.zst"));  // unchanged since release 1
  ASSERT_GE(staged.order.size(), 2U);
  EXPECT_EQ(staged.order[1].title, "their compressed files and patches");
  EXPECT_EQ(staged.order[1].serverPaths, (std::vector<std::string>{guideBytes + ".zst", patch}));
  const std::string script = publish::LftpScript(staged, options.out);
  EXPECT_LT(script.find("-o \"" + patch + "\""),
            script.find("-o \"/Tessaline/UpGradeList.Txt.new\""));

  const std::string forms = publish::DeltaFormsFolder(tree.root());
  const std::string guideUtf8 = "/Tessaline/bin/\xEC\x95\x88\xEB\x82\xB4.txt";
  fs::remove(forms + guideUtf8 + ".zst");
  const std::string patchUtf8 =
      guideUtf8 + "." + update::Sha256Hex(publish::BytesSha256(v1)).substr(0, 16) + ".zpatch";
  std::string changed = publish::ReadFileBytes(forms + patchUtf8);
  changed[changed.size() / 2] ^= 1;
  publish::WriteFileBytes(forms + patchUtf8, changed);
  fs::remove_all(options.out);
  try {
    publish::StageRelease(options);
    FAIL() << "staged";
  } catch (const publish::PublishError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(guideUtf8 + ".zst: not in"), std::string::npos) << what;
    EXPECT_NE(what.find(patchUtf8 + ": its SHA-256 is not the listed one"), std::string::npos)
        << what;
  }
  EXPECT_FALSE(Staged("/Tessaline/UpGradeList.Txt"));
}

TEST_F(Stage, RefusesAFolderThatIsNotEmptyAndACustomerThatIsNotThere) {
  Generate();
  // The release has a folder for C001 only, so asking for C002 has to fail.
  options.companies = {"C002"};
  EXPECT_THROW(publish::StageRelease(options), publish::PublishError);
  // Cleared again so that the left-over file is the one remaining reason for the second refusal.
  options.companies = {};
  // Succeeds whether or not the refused run before has already made the folder.
  fs::create_directories(options.out);
  publish::WriteFileBytes(options.out + "/left-over", "x");
  EXPECT_THROW(publish::StageRelease(options), publish::PublishError);
}

}  // namespace
}  // namespace tolvane::testing
