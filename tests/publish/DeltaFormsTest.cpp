// gen's compressed files and patches over a history of three releases: a direct
// patch from each earlier version (never a chain), the 60% rule, and the check
// that catches a patch that does not give its file.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/publish/ReleaseTree.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/SystemCrypto.h"
#include "update/FileForms.h"
#include "update/ReleaseCheck.h"

namespace tolvane::testing {
namespace {

// Random letters of a 16-letter alphabet: as unlike from seed to seed as random
// bytes, and compressible (about half), as real files are.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>('a' + random() % 16);
  return bytes;
}

class DeltaFormsTest : public ::testing::Test {
 protected:
  DeltaFormsTest() { tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\"); }

  // One release: gen's list with the forms' lines, the history updated.
  std::string Release() {
    publish::GeneratedList list = tree.Generate("UTC");
    std::vector<std::string> hostPaths;
    for (const auto& entry : list.manifest) hostPaths.push_back(tree.HostPath(entry.serverPath));
    warnings.clear();
    return publish::AddDeltaForms(tree.root(), list.text, list.manifest, hostPaths, warnings);
  }
  std::string Form(const std::string& serverPath) {
    return publish::ReadFileBytes(publish::DeltaFormsFolder(tree.root()) + serverPath);
  }
  bool HasForm(const std::string& serverPath) {
    return std::filesystem::exists(publish::DeltaFormsFolder(tree.root()) + serverPath);
  }
  std::string PatchPath(const std::string& base) {
    return "/Tessaline/bin/" + update::PatchName("a.bin", publish::BytesSha256(base));
  }

  ReleaseTree tree;
  std::vector<std::string> warnings;
};

TEST_F(DeltaFormsTest, ADirectPatchFromEachEarlierVersionAndNeverAChain) {
  const std::string v1 = RandomBytes(100000, 1);
  std::string v2 = v1;
  v2.replace(20000, 100, RandomBytes(100, 2));
  std::string v3 = v2;
  v3.insert(60000, RandomBytes(300, 3));
  const std::string same = RandomBytes(5000, 4);

  tree.AddFile("/Tessaline/bin/a.bin", v1, Utc(2026, 1, 1, 10, 0, 0));
  tree.AddFile("/Tessaline/bin/same.bin", same, Utc(2026, 1, 1, 10, 0, 0));
  tree.AddFile("/Tessaline/bin/c.bin", RandomBytes(50000, 5), Utc(2026, 1, 1, 10, 0, 0));
  const std::string r1 = Release();
  EXPECT_TRUE(HasForm("/Tessaline/bin/a.bin.zst"));  // a new file: compressed only
  EXPECT_EQ(r1.find("PATCH "), std::string::npos);

  tree.AddFile("/Tessaline/bin/a.bin", v2, Utc(2026, 2, 1, 10, 0, 0));
  // Changed altogether: a patch is no smaller than the compressed file.
  tree.AddFile("/Tessaline/bin/c.bin", RandomBytes(50000, 6), Utc(2026, 2, 1, 10, 0, 0));
  Release();
  EXPECT_FALSE(HasForm("/Tessaline/bin/same.bin.zst"));  // unchanged: no forms
  EXPECT_TRUE(HasForm(PatchPath(v1)));
  bool sixtyPercent = false;
  for (const std::string& w : warnings) {
    sixtyPercent |= w.find("/Tessaline/bin/c.bin: no patch") == 0 &&
                    w.find("over 60% of the compressed") != std::string::npos;
  }
  EXPECT_TRUE(sixtyPercent);

  tree.AddFile("/Tessaline/bin/a.bin", v3, Utc(2026, 3, 1, 10, 0, 0));
  const std::string r3 = Release();
  // Release 3: one patch from v2 and one from v1, each giving v3 from its own base.
  for (const std::string* base : {&v1, static_cast<const std::string*>(&v2)}) {
    SCOPED_TRACE(base == &v1 ? "from v1" : "from v2");
    ASSERT_TRUE(HasForm(PatchPath(*base)));
    const std::string patch = Form(PatchPath(*base));
    EXPECT_EQ(publish::ApplyPatch(patch, *base, std::int64_t(v3.size())), v3);
    EXPECT_LT(patch.size(), Form("/Tessaline/bin/a.bin.zst").size() * 6 / 10);
  }
  std::size_t patchLines = 0;
  for (std::size_t at = r3.find("PATCH "); at != std::string::npos;
       at = r3.find("PATCH ", at + 1)) {
    ++patchLines;
  }
  EXPECT_EQ(patchLines, 2U);
  // The v1 patch names v1 as it was listed in release 1, its date and time too.
  EXPECT_NE(r3.find(std::to_string(v1.size()) + " " + update::Sha256Hex(publish::BytesSha256(v1)) +
                    " 2026-01-01 10:00:00\r\n"),
            std::string::npos);
  EXPECT_TRUE(publish::CheckDeltaForms(tree.root(), r3, true).empty());
}

// A version that goes back to an earlier one: the patch from the last version is
// left out (over 60%), the one from the earlier version kept, checked against the
// base it was made from.
TEST_F(DeltaFormsTest, APatchFromAnOlderVersionIsKeptWhenTheLastOnesIsNot) {
  const std::string v1 = RandomBytes(100000, 1);
  const std::string v2 = RandomBytes(100000, 2);
  std::string v3 = v1;
  v3.replace(40000, 100, RandomBytes(100, 3));
  tree.AddFile("/Tessaline/bin/a.bin", v1, Utc(2026, 1, 1, 10, 0, 0));
  Release();
  tree.AddFile("/Tessaline/bin/a.bin", v2, Utc(2026, 2, 1, 10, 0, 0));
  Release();
  tree.AddFile("/Tessaline/bin/a.bin", v3, Utc(2026, 3, 1, 10, 0, 0));
  const std::string r3 = Release();
  EXPECT_TRUE(HasForm(PatchPath(v1)));
  EXPECT_FALSE(HasForm(PatchPath(v2)));
  EXPECT_TRUE(publish::CheckDeltaForms(tree.root(), r3, true).empty());
}

// Bytes that do not compress get no compressed form: it would cost clients more
// than the file.
TEST_F(DeltaFormsTest, NoCompressedFormThatIsNotSmallerThanTheFile) {
  std::mt19937 random(7);
  std::string noise(50000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  tree.AddFile("/Tessaline/bin/a.bin", noise, Utc(2026, 1, 1, 10, 0, 0));
  const std::string r1 = Release();
  EXPECT_EQ(r1.find("ZSTD "), std::string::npos) << r1;
  EXPECT_FALSE(HasForm("/Tessaline/bin/a.bin.zst"));
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find("not smaller than the file"), std::string::npos) << warnings[0];
}

TEST_F(DeltaFormsTest, TheDeepCheckCatchesAPatchThatDoesNotGiveTheFile) {
  const std::string v1 = RandomBytes(100000, 1);
  std::string v2 = v1;
  v2.replace(30000, 50, RandomBytes(50, 9));
  tree.AddFile("/Tessaline/bin/a.bin", v1, Utc(2026, 1, 1, 10, 0, 0));
  Release();
  tree.AddFile("/Tessaline/bin/a.bin", v2, Utc(2026, 2, 1, 10, 0, 0));
  std::string list = Release();
  ASSERT_TRUE(publish::CheckDeltaForms(tree.root(), list, true).empty());

  // A frame of the old version put in the patch's place, listed with its own size
  // and digest: it decodes, to the wrong file.
  const std::string wrong = publish::MakeForms(v1, {}, {}).compressed;
  const std::string path = publish::DeltaFormsFolder(tree.root()) + PatchPath(v1);
  const std::string good = publish::ReadFileBytes(path);
  publish::WriteFileBytes(path, wrong);
  const auto swap = [&](const std::string& from, const std::string& to) {
    list.replace(list.find(from), from.size(), to);
  };
  swap(std::to_string(good.size()) + " " + update::Sha256Hex(publish::BytesSha256(good)),
       std::to_string(wrong.size()) + " " + update::Sha256Hex(publish::BytesSha256(wrong)));
  EXPECT_TRUE(publish::CheckDeltaForms(tree.root(), list, false).empty());
  const std::vector<std::string> problems = publish::CheckDeltaForms(tree.root(), list, true);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_NE(problems[0].find("does not give the file"), std::string::npos) << problems[0];
}

}  // namespace
}  // namespace tolvane::testing
