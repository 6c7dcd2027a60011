// A list written by gen, served to the update run itself: the first run fetches
// every file and stamps it with the instant it was published at, the second finds
// everything current. In time zones with an offset and with daylight saving, for
// files stamped in either season.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/publish/ReleaseTree.h"
#include "testkit/FakeFtp.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/TimeFormat.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::testing {
namespace {

struct ZoneCase {
  const char* zone;
  const char* format;
};

class GenThenRunFixture : public RunFixture {
 protected:
  // Runs the update window once against the in-memory server.
  void RunOnce() {
    host = FakeWindowHost();
    shell.launches.clear();
    server.commands.clear();
    FakeServerSession session(server, [this] { host.ProcessMessages(); });
    FakeServerProbe probe(server);
    MakeWindow(session, probe, {server.resolvedAddress});
    host.Run();
    window.reset();
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
    ASSERT_EQ(shell.launches.size(), 1u);
    EXPECT_EQ(shell.launches[0].file, "Vossik.exe");
  }

  std::vector<std::string> Fetched() const {
    std::vector<std::string> fetched;
    for (const std::string& c : server.commands) {
      if (c.rfind("RETR ", 0) == 0) fetched.push_back(c.substr(5));
    }
    return fetched;
  }

  FakeFtpServer server;
};

class GenThenRun : public GenThenRunFixture, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(GenThenRun, FirstRunFetchesAndStampsEverythingSecondFindsItCurrent) {
  ReleaseTree tree;
  const std::int64_t july = Utc(2026, 7, 14, 12, 0, 1);
  const std::int64_t december = Utc(2026, 12, 1, 23, 59, 59);
  const std::int64_t march = Utc(2026, 3, 29, 1, 0, 0);  // Berlin's spring-forward instant
  tree.AddFile("/Tessaline/Halvenor.exe", "MZ main client 2.0", july);
  tree.AddFile("/Tessaline/readme.txt", "read me", december);
  tree.AddFile("/Tessaline/bin/Tessaline.dll", std::string(70000, 'd'), march);
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
  publish::ListOptions options;
  options.timeFormat = publish::TimeFormatNamed(GetParam().format);
  options.codePage = options.timeFormat.codePage;
  const auto list = tree.Generate(GetParam().zone, options);

  for (const auto& entry : list.manifest) {
    std::ifstream in(tree.HostPath(entry.serverPath), std::ios::binary);
    server.AddFile(entry.serverPath, std::string((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>()));
  }
  server.AddFile("/Tessaline/UpGradeList.Txt", list.text);
  server.user = "tolvane";
  locale.words = options.timeFormat.Words();
  InstallMainClient("MZ main client 1.0");

  // The client machines' zone.
  const publish::ScopedTimeZone clients(GetParam().zone);
  RunOnce();
  EXPECT_EQ(Fetched(), (std::vector<std::string>{"UpGradeList.Txt", "Halvenor.exe", "readme.txt",
                                                 "Tessaline.dll"}));
  const std::vector<std::pair<const char*, std::int64_t>> installed = {
      {"C:\\Ombrix\\Tessaline\\Halvenor.exe", july},
      {"C:\\Ombrix\\Tessaline\\readme.txt", december},
      {"C:\\Ombrix\\Tessaline\\bin\\Tessaline.dll", march}};
  for (const auto& [path, published] : installed) {
    struct stat st {};
    ASSERT_EQ(::stat(fs.HostPath(path).c_str(), &st), 0) << path;
    // The very instant it was published at, to the two seconds a stamp holds.
    EXPECT_EQ(st.st_mtime, published - published % 2) << path;
  }

  RunOnce();
  EXPECT_EQ(Fetched(), std::vector<std::string>{"UpGradeList.Txt"});
}

// A signed release: a client holding the release key takes gen's list and every
// file its SHA256 lines vouch for, and refuses a file that differs from its line,
// and with it the whole release until the server holds what the list vouches for.
TEST_F(GenThenRunFixture, SignedListIsTakenByAClientWithTheReleaseKey) {
  ReleaseTree tree;
  tree.AddFile("/Tessaline/Halvenor.exe", "MZ main client 2.0", Utc(2026, 12, 1, 6, 0, 0));
  tree.AddFile("/Tessaline/bin/skin.dat", "skin", Utc(2026, 12, 1, 6, 0, 0));
  tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
  tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
  const std::string key = tree.root() + "/../release-key.pem";
  ASSERT_EQ(
      std::system(
          ("openssl ecparam -name prime256v1 -genkey -noout -out " + key + " 2>/dev/null").c_str()),
      0);
  publish::ListOptions options;
  options.serial = "7";
  options.digests = true;
  const auto list = tree.Generate("UTC", options);
  server.AddFile("/Tessaline/UpGradeList.Txt", list.text);
  server.AddFile("/Tessaline/UpGradeList.Txt.sig",
                 publish::SignWithPrivateKey(key, update::SignedKind::kUpgradeList, list.text));
  server.AddFile("/Tessaline/Halvenor.exe", "MZ main client 2.0");
  server.AddFile("/Tessaline/bin/skin.dat", "SKIN");  // same size, other bytes
  keys = platform::OpenSslReleaseSignature({publish::PublicPointOfPrivateKey(key)});
  InstallMainClient("MZ main client 1.0");
  const publish::ScopedTimeZone clients("UTC");

  RunOnce();
  EXPECT_EQ(ReadLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe"), "MZ main client 1.0");
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\bin\\skin.dat"));
  const auto fetched = Fetched();
  EXPECT_NE(std::find(fetched.begin(), fetched.end(), "UpGradeList.Txt.sig"), fetched.end());

  server.AddFile("/Tessaline/bin/skin.dat", "skin");
  RunOnce();
  EXPECT_EQ(ReadLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe"), "MZ main client 2.0");
  EXPECT_EQ(ReadLocal("C:\\Ombrix\\Tessaline\\bin\\skin.dat"), "skin");
  EXPECT_EQ(Fetched(),
            (std::vector<std::string>{"UpGradeList.Txt", "UpGradeList.Txt.sig", "skin.dat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, GenThenRun,
    ::testing::Values(ZoneCase{"Asia/Seoul", "H:mm:ss"}, ZoneCase{"Asia/Seoul", "ko-KR"},
                      ZoneCase{"Europe/Berlin", "H:mm:ss"}, ZoneCase{"America/New_York", "en-US"},
                      ZoneCase{"UTC", "en-US"}),
    [](const auto& p) {
      std::string name = std::string(p.param.zone) + "_" + p.param.format;
      std::replace_if(
          name.begin(), name.end(),
          [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

}  // namespace
}  // namespace tolvane::testing
