// The build enciphers a settings file into the program; the program must get the
// file's lines back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "resources/EmbeddedConfig.h"
#include "settings/SettingsBlock.h"
#include "settings/NameValueLines.h"

namespace tolvane {
namespace {

// Binary mode keeps "\r\n" as it stands on every platform, which the byte comparisons below rely
// on. A file that cannot be opened marks the test as failed and reads as empty text; ASSERT_TRUE
// would not compile here, because the function returns a value.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedConfigTest, EmbeddedBlockGivesTheSettingsFileBack) {
  const std::string block = resources::SettingsBlock();
  // Must stop the test: with fewer than two bytes, size() - 2 would wrap round to a huge offset
  // and substr would throw.
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.substr(block.size() - 2), "\r\n");
  EXPECT_EQ(block.find_first_of("\r\n"), block.size() - 2) << "the block is one line";

  const std::string plain = settings::DecryptSettings(block, resources::SettingsPassphrase());
  // Comparing lines first makes a failure easy to read, but SplitLines treats "\n" and "\r\n"
  // alike. The comparison of whole texts after it also catches a changed line break.
  EXPECT_EQ(settings::SplitLines(plain), settings::SplitLines(ReadFile(FIXTURE_SETTINGS_PATH)));
  EXPECT_EQ(plain, ReadFile(FIXTURE_SETTINGS_PATH));
}

TEST(EmbeddedConfigTest, VersionComesFromTheBuild) {
  EXPECT_EQ(resources::UpdaterVersion(), "2.7");
}

#ifdef MKSETTINGS_PATH
TEST(MksettingsTest, RoundTripThroughTheTool) {
  const std::string dir = ::testing::TempDir();
  const std::string settingsPath = dir + "/mksettings-in.txt";
  const std::string passPath = dir + "/mksettings-pass.txt";
  const std::string outPath = dir + "/mksettings-out.txt";
  // The second value holds a further "=" and ends in a blank, so a tool that trimmed or re-split
  // the lines would not give this text back.
  const std::string text = "FtpIP=127.0.0.1\r\nFtpPassWord=p=q \r\n";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the tool is started. The same holds for the passphrase file, whose final line
  // break must not become part of the passphrase.
  std::ofstream(settingsPath, std::ios::binary) << text;
  std::ofstream(passPath, std::ios::binary) << "the passphrase\n";
  const std::string command = std::string(MKSETTINGS_PATH) + " " + settingsPath + " " + passPath +
                              " " + outPath + " > " + dir + "/mksettings-log.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir + "/mksettings-log.txt"), "") << "the tool prints nothing on success";
  EXPECT_EQ(settings::DecryptSettings(ReadFile(outPath), "the passphrase"), text);
}

TEST(MksettingsTest, MissingInputFailsWithoutWriting) {
  const std::string dir = ::testing::TempDir();
  const std::string outPath = dir + "/mksettings-never.txt";
  // A file left by an earlier run would make the last check fail although the tool wrote nothing.
  std::remove(outPath.c_str());
  const std::string command = std::string(MKSETTINGS_PATH) + " " + dir + "/no-such-file " + dir +
                              "/no-such-pass " + outPath + " 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_FALSE(std::ifstream(outPath).good());
}

TEST(MksettingsTest, AnUpdateUrlMustBeAWebAddressOfAFolder) {
  const std::string dir = ::testing::TempDir();
  const std::string passPath = dir + "/mksettings-pass.txt";
  std::ofstream(passPath, std::ios::binary) << "the passphrase\n";
  const struct {
    std::string url;
    bool taken;
  } cases[] = {
      {"https://updates.example.com/", true},
      {"HTTPS://updates.example.com/r/", true},
      {"http://updates.example.com/", true},
      {"", true},
      {"https://updates.example.com", false},
      {"ftp://updates.example.com/", false},
      {"https:///", false},
      {"updates.example.com/", false},
      // The login goes in FtpUserName and FtpPassWord, never in the address.
      {"https://tolvane:secret@updates.example.com/", false},
  };
  for (const auto& c : cases) {
    const std::string settingsPath = dir + "/mksettings-url.txt";
    const std::string outPath = dir + "/mksettings-url-out.txt";
    std::remove(outPath.c_str());
    std::ofstream(settingsPath, std::ios::binary)
        << "FtpIP=127.0.0.1\r\nupdateurl=" + c.url + "\r\n";
    const std::string command = std::string(MKSETTINGS_PATH) + " " + settingsPath + " " + passPath +
                                " " + outPath + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()) == 0, c.taken) << c.url;
    EXPECT_EQ(std::ifstream(outPath).good(), c.taken) << c.url;
  }
}

// A name the program does not read would read as empty at run time: refused in one
// line naming it (never a value); names compare without regard to letter case, and
// a name left out stays allowed.
TEST(MksettingsTest, RefusesNamesTheProgramDoesNotRead) {
  const std::string dir = ::testing::TempDir();
  const std::string passPath = dir + "/mksettings-pass.txt";
  std::ofstream(passPath, std::ios::binary) << "the passphrase\n";
  const struct {
    const char* text;
    const char* refusal;  // in the one line printed; null: taken
  } cases[] = {
      {"FtpIP=127.0.0.1\r\nCompanyCod=C001\r\n", "line 2: no setting is named 'CompanyCod'"},
      {"a heading\r\nftpip=127.0.0.1\r\nCOMPANYCODE=C001\r\n", nullptr},
      {"FtpIP=127.0.0.1\r\n", nullptr},
      {"just words\r\n\r\n", "no Name=Value line"},
      {"", "no Name=Value line"},
      {"FtpIP =127.0.0.1\r\n", "no setting is named 'FtpIP '"},
  };
  for (const auto& c : cases) {
    const std::string settingsPath = dir + "/mksettings-names.txt";
    const std::string outPath = dir + "/mksettings-names-out.txt";
    const std::string logPath = dir + "/mksettings-names-log.txt";
    std::ofstream(settingsPath, std::ios::binary) << c.text;
    std::remove(outPath.c_str());
    const std::string command = std::string(MKSETTINGS_PATH) + " " + settingsPath + " " + passPath +
                                " " + outPath + " >" + logPath + " 2>&1";
    const bool taken = std::system(command.c_str()) == 0;
    const std::string log = ReadFile(logPath);
    EXPECT_EQ(taken, c.refusal == nullptr) << c.text << log;
    EXPECT_EQ(std::ifstream(outPath).good(), c.refusal == nullptr) << c.text;
    if (c.refusal == nullptr) continue;
    EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
    EXPECT_NE(log.find(settingsPath), std::string::npos) << log;
    EXPECT_EQ(log.find("C001"), std::string::npos) << "a value was printed: " << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}
#endif

}  // namespace
}  // namespace tolvane
