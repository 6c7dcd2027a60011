// diff: two small releases, one file of each kind of change.

#include <gtest/gtest.h>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/ReleaseDiff.h"

namespace tolvane::testing {
namespace {

// Compares the manifests of two small releases and checks into which group each file falls:
// removed, added, changed, or unseen, where the content differs but size and stamp do not. The
// fixture builds both trees, Generate turns each into a list and a manifest, and DiffManifests
// works on the manifests alone. A change on disk, such as a bumped stamp, therefore shows only
// after Generate has run again. The last test needs no trees and compares two records of how a
// list was written.
std::vector<std::string> Paths(const std::vector<publish::ManifestEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.serverPath);
  return paths;
}

class Diff : public ::testing::Test {
 protected:
  Diff() {
    const std::int64_t t1 = Utc(2026, 11, 2, 9, 0, 6);
    before.AddFile("/Tessaline/a.txt", "alpha", t1);
    before.AddFile("/Tessaline/b.dll", "bravo", t1);
    before.AddFile("/Tessaline/c.cfg", "charlie", t1);
    before.AddFile("/Tessaline/old.dll", "gone", t1);
    after.AddFile("/Tessaline/a.txt", "alpha", t1);
    // Rebuilt within the same two seconds: same size, same stamp.
    after.AddFile("/Tessaline/B.DLL", "BRAVO", t1 + 1);
    // Grows from 7 to 10 bytes and gets a later stamp, so clients can see this change.
    after.AddFile("/Tessaline/c.cfg", "charlie v2", Utc(2026, 12, 1, 9, 0, 0));
    after.AddFile("/Tessaline/new.txt", "new", t1);
    for (ReleaseTree* tree : {&before, &after}) tree->Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  }

  ReleaseTree before;
  ReleaseTree after;
};

TEST_F(Diff, RemovedFilesGetDfileRowsAndUnseenChangesAreNamed) {
  const auto diff =
      publish::DiffManifests(before.Generate("UTC").manifest, after.Generate("UTC").manifest);
  EXPECT_EQ(Paths(diff.removed), std::vector<std::string>{"/Tessaline/old.dll"});
  EXPECT_EQ(publish::DfileRows(diff.removed), "DFILE C:\\Ombrix\\Tessaline\\old.dll\n");
  // Found under its new spelling and absent from both removed and added, so b.dll and B.DLL count
  // as one file.
  EXPECT_EQ(Paths(diff.unseen), std::vector<std::string>{"/Tessaline/B.DLL"});
  EXPECT_EQ(Paths(diff.changed), std::vector<std::string>{"/Tessaline/c.cfg"});
  EXPECT_EQ(Paths(diff.added), std::vector<std::string>{"/Tessaline/new.txt"});
}

TEST_F(Diff, BumpedStampsGiveTheChangedFileARowClientsFetch) {
  const auto first = after.Generate("UTC");
  const auto diff = publish::DiffManifests(before.Generate("UTC").manifest, first.manifest);
  // Changes the files under the release folder, so first keeps the old text for the comparison at
  // the end.
  publish::BumpStamps(after.root(), diff.unseen);

  const auto second = after.Generate("UTC");
  const auto again = publish::DiffManifests(before.Generate("UTC").manifest, second.manifest);
  EXPECT_TRUE(again.unseen.empty());
  EXPECT_EQ(Paths(again.changed),
            (std::vector<std::string>{"/Tessaline/B.DLL", "/Tessaline/c.cfg"}));
  EXPECT_NE(first.text.find("FILE B.DLL 5 2026-11-02 9:00:06\r\n"), std::string::npos);
  // The size is still 5, so the stamp alone makes clients fetch the file: from 9:00:06, as 9:00:07
  // was listed, it moves one step of two seconds to 9:00:08.
  EXPECT_NE(second.text.find("FILE B.DLL 5 2026-11-02 9:00:08\r\n"), std::string::npos);
}

// What the two manifests record of how each list was written: a change of zone or
// key is named; a manifest of an older release, which records nothing, names none.
TEST(DiffForms, NamesChangesOfHowTheListIsWritten) {
  publish::ListForm before;
  before.timeZone = "Asia/Seoul";
  before.isSigned = true;
  before.releaseKeySha256 = std::string(64, 'a');
  // Starts as a copy, so that only the fields set below can be reported.
  publish::ListForm after = before;
  EXPECT_TRUE(publish::FormChanges(before, after).empty());
  EXPECT_TRUE(publish::FormChanges({}, after).empty());

  after.timeZone = "Asia/Tokyo";
  after.releaseKeySha256 = std::string(64, 'b');
  const std::vector<std::string> changes = publish::FormChanges(before, after);
  // Stops the test on a wrong count, since both entries are read by index: the zone comes first,
  // then the key.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].rfind("the clients' time zone changed from Asia/Seoul to Asia/Tokyo", 0),
            0u);
  EXPECT_NE(changes[1].find("clients that carry only the old key refuse the new list"),
            std::string::npos);

  after.isSigned = false;
  after.releaseKeySha256.reset();
  // The zone still differs here, so the notice about the missing signature is looked for in the
  // last entry.
  EXPECT_NE(publish::FormChanges(before, after).back().find("this one is not"), std::string::npos);
}

}  // namespace
}  // namespace tolvane::testing
