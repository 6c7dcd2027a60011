// Channels, promote and rollback through the program as a publisher runs them, on
// a project without servers (each release staged only, as its history keeps it):
// serials only go up across channels, a promoted release keeps its files and
// digests, a rollback brings back what the last release removed and deletes what
// it added, and each refusal is one line with what to do. The same against live
// servers and the real program under Wine is tests/publish/wine-channels.sh.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "update/SignedKind.h"

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) { return publish::ReadFileBytes(path); }

// A project releasing to channel beta, with a key and a customer folder.
struct Channels {
  Channels() {
    tree.AddFile("/Tessaline/kept.txt", "kept", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/changed.txt", "first", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/removed.txt", "removed later", Utc(2026, 12, 1, 6, 4, 6));
    tree.AddFile("/Tessaline/CompanyCode/C001/Quendro.exe", NextBuildSaying(u"1.4"),
                 Utc(2026, 7, 1, 6, 4, 6));
    work = tree.root() + "/..";
    key = NewReleaseKey(work + "/release-key");
    pub = work + "/release-key.pub.pem";
    publish::WriteFileBytes(work + "/mapping.txt", "/Tessaline/ = C:\\Ombrix\\Tessaline\\\n");
    Project(true);
  }

  void Project(bool withPrivateKey) {
    publish::WriteFileBytes(project, "[release]\nfolder = \"" + tree.root() +
                                         "\"\nmapping = \"mapping.txt\"\nzone = \"UTC\"\n"
                                         "channel = \"beta\"\n[keys]\npublic = \"" +
                                         pub + "\"\n" +
                                         (withPrivateKey ? "private = \"" + key + "\"\n" : ""));
  }

  // The second release: a changed file, an added one, a removed one.
  void SecondRelease() {
    ASSERT_EQ(Run("release " + project).status, 0);
    tree.AddFile("/Tessaline/changed.txt", "second", Utc(2026, 12, 2, 6, 4, 6));
    tree.AddFile("/Tessaline/added.txt", "added", Utc(2026, 12, 2, 6, 4, 6));
    fs::remove(tree.HostPath("/Tessaline/removed.txt"));
    const Outcome second = Run("release " + project);
    ASSERT_EQ(second.status, 0) << second.output;
  }

  Outcome Run(const std::string& arguments) { return RunTool(arguments); }
  std::string Staged(const std::string& channel) const {
    return tree.root() + ".staged." + channel + "/Tessaline/";
  }
  std::string List(const std::string& channel) const {
    return Read(Staged(channel) + "UpGradeList.Txt");
  }

  // The list's rows as clients read them, without its SERIAL line.
  std::vector<std::string> Rows(const std::string& channel) const {
    std::vector<std::string> rows;
    for (const std::string& line : ListLines(List(channel))) {
      if (line.rfind("SERIAL ", 0) != 0) rows.push_back(line);
    }
    return rows;
  }

  // Whether `file`'s signature verifies as clients with the key check it.
  bool SignedAs(const std::string& file, update::SignedKind kind) const {
    const auto check = publish::SystemSignature(publish::ReadPublicKeys(pub));
    return fs::exists(file + ".sig") &&
           publish::VerifiesAs(kind, Read(file), Read(file + ".sig"), *check);
  }

  ReleaseTree tree;
  std::string work;
  std::string key;
  std::string pub;
  std::string project = tree.root() + "/../tolvane-release.toml";
};

bool Has(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

TEST(Channels, PromotePublishesTheSameFilesAboveEverySerial) {
  Channels c;
  c.SecondRelease();
  ASSERT_EQ(c.List("beta").rfind("SERIAL 2\r\n", 0), 0u);
  const Outcome promoted = c.Run("promote " + c.project + " --from beta --to stable");
  ASSERT_EQ(promoted.status, 0) << promoted.output;

  // The same rows, digests and files; a serial above beta's, so that a client moved
  // from beta to stable takes it; the list and the version file signed again.
  EXPECT_EQ(c.List("stable").rfind("SERIAL 3\r\n", 0), 0u) << c.List("stable");
  EXPECT_EQ(c.Rows("stable"), c.Rows("beta"));
  for (const char* file : {"changed.txt", "added.txt", "kept.txt"}) {
    EXPECT_EQ(Read(c.Staged("stable") + file), Read(c.Staged("beta") + file)) << file;
  }
  EXPECT_TRUE(c.SignedAs(c.Staged("stable") + "UpGradeList.Txt", update::SignedKind::kUpgradeList));
  const std::string version = c.Staged("stable") + "CompanyCode/C001/vercheck.txt";
  EXPECT_TRUE(c.SignedAs(version, update::SignedKind::kCustomerFolder));
  EXPECT_NE(Read(version).find("Serial=3"), std::string::npos) << Read(version);
  EXPECT_EQ(Read(c.Staged("stable") + "CompanyCode/C001/Quendro.exe"),
            Read(c.Staged("beta") + "CompanyCode/C001/Quendro.exe"));

  // The next beta release goes above stable's serial too.
  c.tree.AddFile("/Tessaline/kept.txt", "third", Utc(2026, 12, 3, 6, 4, 6));
  ASSERT_EQ(c.Run("release " + c.project).status, 0);
  EXPECT_EQ(c.List("beta").rfind("SERIAL 4\r\n", 0), 0u) << c.List("beta");
}

TEST(Channels, RollbackBringsBackTheRemovedAndDeletesTheAdded) {
  Channels c;
  ASSERT_EQ(c.Run("release " + c.project).status, 0);
  const std::vector<std::string> firstRows = c.Rows("beta");
  const std::string firstChanged = Read(c.Staged("beta") + "changed.txt");
  c.tree.AddFile("/Tessaline/changed.txt", "second", Utc(2026, 12, 2, 6, 4, 6));
  c.tree.AddFile("/Tessaline/added.txt", "added", Utc(2026, 12, 2, 6, 4, 6));
  fs::remove(c.tree.HostPath("/Tessaline/removed.txt"));
  ASSERT_EQ(c.Run("release " + c.project).status, 0);

  const Outcome rolled = c.Run("rollback " + c.project);
  ASSERT_EQ(rolled.status, 0) << rolled.output;
  const std::vector<std::string> rows = c.Rows("beta");
  EXPECT_EQ(c.List("beta").rfind("SERIAL 3\r\n", 0), 0u) << c.List("beta");
  EXPECT_TRUE(c.SignedAs(c.Staged("beta") + "UpGradeList.Txt", update::SignedKind::kUpgradeList));
  struct Expected {
    const char* what;
    std::string row;
    bool listed;
  };
  const Expected expected[] = {
      {"the added file deleted", "DFILE C:\\Ombrix\\Tessaline\\added.txt", true},
      {"the removed file's DFILE gone", "DFILE C:\\Ombrix\\Tessaline\\removed.txt", false},
  };
  for (const Expected& e : expected) EXPECT_EQ(Has(rows, e.row), e.listed) << e.what;
  // Every row of the first release is there again, the removed file and the
  // changed file's first version with their digests.
  for (const std::string& row : firstRows) EXPECT_TRUE(Has(rows, row)) << row;
  EXPECT_EQ(Read(c.Staged("beta") + "changed.txt"), firstChanged);
  EXPECT_TRUE(fs::exists(c.Staged("beta") + "removed.txt"));
  EXPECT_NE(
      rolled.output.find("/Tessaline/removed.txt was removed by the last release: brought back"),
      std::string::npos)
      << rolled.output;

  // The release rolled back is no release to return to.
  const Outcome again = c.Run("rollback " + c.project);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.output.find("rollback goes back one release"), std::string::npos) << again.output;

  // The next release with the removed file put back takes its DFILE row out of the
  // mapping: clients would delete and fetch it on every run.
  c.tree.AddFile("/Tessaline/removed.txt", "removed later", Utc(2026, 12, 1, 6, 4, 6));
  ASSERT_EQ(c.Run("release " + c.project).status, 0);
  EXPECT_EQ(Read(c.work + "/mapping.txt").find("removed.txt"), std::string::npos);
  EXPECT_EQ(c.List("beta").rfind("SERIAL 4\r\n", 0), 0u);
}

struct Refusal {
  const char* what;
  std::function<void(Channels&)> before;
  const char* command;      // after "tolvane-publish", PROJECT for the project file
  const char* line;         // in its one line
  const char* stillStaged;  // a channel whose list must still be serial 2, or none
};

const Refusal kRefusals[] = {
    {"promote from a channel with nothing staged", [](Channels&) {},
     "promote PROJECT --from gamma --to stable", "no release of channel gamma is staged in ",
     nullptr},
    {"promote to the same channel", [](Channels&) {}, "promote PROJECT --from beta --to beta",
     "--from and --to name the same channel", "beta"},
    {"a name that cannot be a folder", [](Channels&) {}, "promote PROJECT --from beta --to ../up",
     "cannot name a channel: use letters, digits, - and _", "beta"},
    {"a serial not above every channel's", [](Channels&) {},
     "promote PROJECT --from beta --to stable --serial 2", "give --serial 3 or leave it out",
     "beta"},
    {"promote without the private key", [](Channels& c) { c.Project(false); },
     "promote PROJECT --from beta --to stable", "give the private key", "beta"},
    {"rollback without the private key", [](Channels& c) { c.Project(false); }, "rollback PROJECT",
     "give the private key", "beta"},
    {"rollback of a channel with one release",
     [](Channels& c) {
       ASSERT_EQ(c.Run("promote " + c.project + " --from beta --to stable").status, 0);
     },
     "rollback PROJECT --channel stable", "rollback goes back one release", "beta"},
};

TEST(Channels, RefusalsSayWhatToDoAndChangeNothing) {
  for (const Refusal& refusal : kRefusals) {
    SCOPED_TRACE(refusal.what);
    Channels c;
    c.SecondRelease();
    refusal.before(c);
    std::string command = refusal.command;
    command.replace(command.find("PROJECT"), 7, c.project);
    const Outcome refused = c.Run(command);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find(refusal.line), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("tolvane-publish "), refused.output.rfind("tolvane-publish "))
        << "more than one refusal line: " << refused.output;
    if (refusal.stillStaged != nullptr) {
      EXPECT_EQ(c.List(refusal.stillStaged).rfind("SERIAL 2\r\n", 0), 0u);
    }
    if (std::string(refusal.command).find("--to stable") != std::string::npos) {
      EXPECT_FALSE(fs::exists(c.tree.root() + ".staged.stable")) << "a refused promote staged";
    }
  }
}

TEST(Channels, NotesGoBesideTheListAndTheLogNamesThem) {
  Channels c;
  publish::WriteFileBytes(c.tree.root() + "/NOTES.txt", "\nFixes the login\r\nand more\r\n");
  const Outcome released = c.Run("release " + c.project);
  ASSERT_EQ(released.status, 0) << released.output;
  EXPECT_NE(released.output.find("NOTES.txt: Fixes the login\n"), std::string::npos)
      << released.output;
  EXPECT_EQ(Read(c.Staged("beta") + "UpGradeList.Txt.notes"), Read(c.tree.root() + "/NOTES.txt"));
  // The list does not name them: clients never fetch them.
  EXPECT_EQ(c.List("beta").find("NOTES"), std::string::npos);
  ASSERT_EQ(c.Run("promote " + c.project + " --from beta --to stable").status, 0);
  EXPECT_EQ(Read(c.Staged("stable") + "UpGradeList.Txt.notes"), Read(c.tree.root() + "/NOTES.txt"));
}

}  // namespace
}  // namespace tolvane::testing
