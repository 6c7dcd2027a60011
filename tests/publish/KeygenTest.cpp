// keygen: the key pair it makes is taken by gen, by the build's release-key check,
// by verify's key reader and by openssl; the private half is never readable by
// anyone else nor printed; an existing file is never replaced or written through.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/KeyFingerprint.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"

#if !defined(TOLVANE_SOURCE_DIR) || !defined(TOLVANE_CMAKE_COMMAND)
#error "TOLVANE_SOURCE_DIR and TOLVANE_CMAKE_COMMAND must be defined"
#endif

namespace tolvane::testing {
namespace {

// What a shell command prints on standard output; empty when it fails.
std::string ShellOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  return ::pclose(pipe) == 0 ? output : "";
}

unsigned Mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(entry.path().string());
  }
  return names;
}

class Keygen : public ::testing::Test {
 protected:
  // keygen as a publisher with a permissive umask runs it: the modes must not rely
  // on the umask.
  Outcome MakePair() {
    const mode_t old = ::umask(0);
    const Outcome made = RunTool("keygen " + prefix);
    ::umask(old);
    return made;
  }

  TempFolder folder;
  std::string prefix = folder.path() + "/release-key";
  std::string privateFile = prefix + ".pem";
  std::string publicFile = prefix + ".pub.pem";
};

TEST_F(Keygen, MakesAPairThatGenSignsWithAndThatClientsAndOpensslVerify) {
  const Outcome made = MakePair();
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(Mode(privateFile), 0600u);
  EXPECT_EQ(Mode(publicFile), 0644u);

  // The paths and the fingerprint openssl gives, and nothing of the private key.
  const std::string fingerprint = ShellOutput("openssl pkey -pubin -in " + publicFile +
                                              " -outform DER | openssl dgst -sha256 -r")
                                      .substr(0, 64);
  ASSERT_EQ(fingerprint.size(), 64u);
  for (const std::string& shown : {privateFile, publicFile, fingerprint}) {
    EXPECT_NE(made.output.find(shown), std::string::npos) << shown << " in: " << made.output;
  }
  EXPECT_EQ(made.output.find("BEGIN"), std::string::npos) << made.output;
  std::istringstream privateLines(publish::ReadFileBytes(privateFile));
  for (std::string line; std::getline(privateLines, line);) {
    if (line.rfind("-----", 0) == 0) continue;
    EXPECT_EQ(made.output.find(line), std::string::npos);
  }

  EXPECT_EQ(std::system(("openssl pkey -pubin -in " + publicFile + " -noout").c_str()), 0);
  const std::vector<platform::ReleaseKey> keys = publish::ReadPublicKeys(publicFile);
  EXPECT_EQ(keys, std::vector{publish::PublicPointOfPrivateKey(privateFile)});

  ReleaseTree tree;
  tree.AddFile("/Tessaline/readme.txt", "read me", Utc(2026, 12, 1, 6, 4, 6));
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  const std::string mapping = folder.path() + "/mapping.txt";
  publish::WriteFileBytes(mapping, tree.mappingText());
  const Outcome gen = RunTool("gen " + tree.root() + " " + mapping + " --tz UTC --key " +
                              privateFile + " --serial 1");
  ASSERT_EQ(gen.status, 0) << gen.output;
  const std::string list = tree.root() + "/Tessaline/UpGradeList.Txt";
  EXPECT_EQ(std::system(("{ printf 'Tolvane upgrade list\\n'; cat " + list +
                         "; } | openssl dgst -sha256 -verify " + publicFile + " -signature " +
                         list + ".sig >/dev/null")
                            .c_str()),
            0);
  EXPECT_TRUE(publish::VerifiesAs(update::SignedKind::kUpgradeList, publish::ReadFileBytes(list),
                                  publish::ReadFileBytes(list + ".sig"),
                                  *publish::SystemSignature(keys)));

  // The manifest says the list is signed, and with which key: the fingerprint
  // openssl gives, and nothing of the key itself.
  EXPECT_EQ(publish::ReleaseKeyFingerprint(keys[0]), fingerprint);
  const std::string manifest = publish::ReadFileBytes(list + ".manifest");
  EXPECT_NE(manifest.find("\n#:signed=yes\n#:release-key-sha256=" + fingerprint + "\n"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("BEGIN"), std::string::npos);
}

// Configured exactly as the program's project configures its release keys.
TEST_F(Keygen, TheBuildTakesThePublicFile) {
  ASSERT_EQ(MakePair().status, 0);
  const std::string build = folder.path() + "/build";
  const std::string configure =
      std::string(TOLVANE_CMAKE_COMMAND) +
      " -S " TOLVANE_SOURCE_DIR "/tests/signing/configure-project -B " + build +
      " -DTOLVANE_SOURCE_DIR=" TOLVANE_SOURCE_DIR " -DTOLVANE_RELEASE_KEY_FILE=" + publicFile +
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(configure.c_str()), 0);
  const platform::ReleaseKey point = publish::PublicPointOfPrivateKey(privateFile);
  EXPECT_EQ(publish::ReadFileBytes(build + "/release-keys/points.bin"),
            std::string(point.begin(), point.end()));
}

struct KeygenRefusal {
  const char* what;
  // Makes what is in the way, under the key files' prefix.
  void (*plant)(const std::string& prefix);
  const char* prefixSuffix;  // after the folder's own prefix
  const char* message;
};

class KeygenRefuses : public Keygen, public ::testing::WithParamInterface<KeygenRefusal> {};

TEST_P(KeygenRefuses, WithStatus2AndChangesNothing) {
  const std::string given = prefix + GetParam().prefixSuffix;
  if (GetParam().plant != nullptr) GetParam().plant(given);
  const std::set<std::string> before = Entries(folder.path());
  std::map<std::string, std::string> contents;
  for (const std::string& path : before) {
    if (std::filesystem::is_regular_file(path)) contents[path] = publish::ReadFileBytes(path);
  }

  const Outcome made = RunTool("keygen " + given);
  EXPECT_EQ(made.status, 2) << made.output;
  EXPECT_NE(made.output.find(GetParam().message), std::string::npos) << made.output;
  EXPECT_EQ(Entries(folder.path()), before);
  for (const auto& [path, content] : contents) EXPECT_EQ(publish::ReadFileBytes(path), content);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeygenRefuses,
    ::testing::Values(
        KeygenRefusal{"private_file_exists",
                      [](const std::string& p) { publish::WriteFileBytes(p + ".pem", "old"); }, "",
                      "release-key.pem: already exists"},
        KeygenRefusal{"public_file_exists",
                      [](const std::string& p) { publish::WriteFileBytes(p + ".pub.pem", "old"); },
                      "", "release-key.pub.pem: already exists"},
        // A link in the private file's place would otherwise be written through.
        KeygenRefusal{"dangling_link_in_place",
                      [](const std::string& p) {
                        std::filesystem::create_symlink(p + ".elsewhere", p + ".pem");
                      },
                      "", "release-key.pem: already exists"},
        KeygenRefusal{"missing_folder", nullptr, "-folder/release-key", "cannot be created"},
        KeygenRefusal{"folder_only", nullptr, "/", "PREFIX names the key files"},
        KeygenRefusal{"two_prefixes", nullptr, " other", "expected 1 argument, got 2"}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace tolvane::testing
