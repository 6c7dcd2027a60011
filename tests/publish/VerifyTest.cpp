// verify against real servers (pyftpdlib and vsftpd on 127.0.70.x, port 21, and
// nginx on 127.0.71.x, port 8080, as root): a release published as gen writes it,
// and the same with one fault.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>

#include "net/BlockingFtpClient.h"
#include "net/HttpSession.h"
#include "platform/curl/CurlHttpClient.h"
#include "tests/publish/ReleaseTree.h"
#include "tools/publish/CustomerVersionFile.h"
#include "tools/publish/DeltaForms.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/FixedLocale.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/SystemCrypto.h"
#include "tools/publish/Verify.h"
#include "update/FileForms.h"
#include "update/ReleaseCheck.h"
#include "update/VersionFile.h"

#ifndef FTP_SERVER_SCRIPT
#error "FTP_SERVER_SCRIPT must name tests/ftpservers/ftp-server"
#endif
#ifndef HTTP_SERVER_SCRIPT
#error "HTTP_SERVER_SCRIPT must name tests/httpservers/http-server"
#endif

namespace tolvane::testing {
namespace {

namespace fs = std::filesystem;

// A published release: two folders of files, the signed list, and the customer
// folder C001 below /Tessaline (runs that fetch nothing) and below /Tessaline/bin/
// (the last folder with rows), each with a next build, a logo and the signed
// version file gen writes for them.
class PublishedRelease {
 public:
  PublishedRelease() {
    fs::permissions(tree.root() + "/..", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    const std::int64_t t = Utc(2026, 12, 1, 6, 4, 6);
    tree.AddFile("/Tessaline/readme.txt", "read me", t);
    std::mt19937 random(3);
    for (char& c : program)
      c = static_cast<char>('a' + random() % 16);  // compressible, as a program is
    tree.AddFile("/Tessaline/bin/Halvenor.exe", program, t);
    tree.AddFile("/Tessaline/bin/skin.dat", "skin", t);
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    tree.Map("/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\");
    key = NewReleaseKey(tree.root() + "/../release-key");
    publicKey = tree.root() + "/../release-key.pub.pem";
    // Two releases as gen writes them: the second changes Halvenor.exe, which gets
    // its compressed file and a patch from the first, published beside it.
    GenerateWithForms();
    std::string next = program;
    next.replace(1000, 8, "changed!");
    tree.AddFile("/Tessaline/bin/Halvenor.exe", next, Utc(2026, 12, 2, 6, 4, 6));
    const std::string list = GenerateWithForms();
    fs::copy(publish::DeltaFormsFolder(tree.root()), tree.root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Write("/Tessaline/UpGradeList.Txt", list);
    Write("/Tessaline/UpGradeList.Txt.sig", SignList(list));
    for (const char* folder : {kFirstPlace, kLastPlace}) {
      Write(std::string(folder) + "mark.png", "PNG");
      Write(std::string(folder) + "Quendro.exe", NextBuildSaying(u"1.4"));
      publish::CustomerVersionFile made = publish::MakeCustomerVersionFile(tree.HostPath(folder));
      publish::WriteCustomerVersionFile(made, key);
    }
  }

  std::string GenerateWithForms() {
    publish::ListOptions options;
    options.serial = "5";
    options.digests = true;
    return tree.GenerateWithForms("UTC", options).text;
  }
  std::string PatchPath() const {
    return "/Tessaline/bin/" + update::PatchName("Halvenor.exe", publish::BytesSha256(program));
  }

  // Written with a single slash. Verify reports the second place as
  // /Tessaline/bin//CompanyCode/C001, joined as a client joins it, and both spellings lead to the
  // same folder.
  static constexpr const char* kFirstPlace = "/Tessaline/CompanyCode/C001/";
  static constexpr const char* kLastPlace = "/Tessaline/bin/CompanyCode/C001/";

  // The version file of the first place replaced by `file`, signed as `kind`.
  void SignVersionFile(const update::VersionFile& file, update::SignedKind kind) {
    // Text and signature are replaced together, so a change made to `file` is covered by a valid
    // signature and verify has to find the fault behind it. `kind` allows a signature that is
    // genuine but made for another sort of file.
    const std::string text = update::WriteVersionFile(file);
    Write(std::string(kFirstPlace) + "vercheck.txt", text);
    Write(std::string(kFirstPlace) + "vercheck.txt.sig",
          publish::SignWithPrivateKey(key, kind, text));
  }
  // Reads back the version file the constructor wrote, so a fault can alter one field and keep the
  // others.
  update::VersionFile FirstVersionFile() const {
    return update::ReadVersionFile(
        publish::ReadFileBytes(tree.HostPath(std::string(kFirstPlace) + "vercheck.txt")),
        publish::FixedLocale());
  }

  std::string SignList(const std::string& list) const {
    return publish::SignWithPrivateKey(key, update::SignedKind::kUpgradeList, list);
  }

  // Replaces a file that is already there. Unlike AddFile it sets no stamp, so the file carries
  // the time of this write.
  void Write(const std::string& serverPath, const std::string& content) {
    fs::create_directories(fs::path(tree.HostPath(serverPath)).parent_path());
    publish::WriteFileBytes(tree.HostPath(serverPath), content);
  }

  ReleaseTree tree;
  std::string program = std::string(20000, '\0');  // Halvenor.exe of the first release
  std::string key;
  std::string publicKey;
};

struct Fault {
  const char* what;
  std::function<void(PublishedRelease&)> apply;
  bool deep;
  const char* finding;  // in the one error verify reports; empty: none
  // The same over HTTP, where it differs: a web server has no folders to enter.
  const char* webFinding = nullptr;
  const char* warning = nullptr;  // in one of the warnings, when set
};

struct ServerKind {
  // Names the server for the FTP script; for the web server it appears only in the test's name.
  const char* kind;
  const char* user;
  const char* password;
  bool web = false;  // nginx below http://ADDRESS:8080/
};

class VerifyRealServer : public ::testing::TestWithParam<std::tuple<ServerKind, Fault>> {
 protected:
  // Skipping here keeps the test body from running, so no server is started without the rights it
  // needs.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "real FTP servers need root for port 21";
  }
};

// Each test in the process gets an address of its own, so a port still held from the server before
// cannot disturb it. A full run of 3 servers with 13 faults uses the last parts 10 to 48.
int NextHost() {
  static int host = 10;
  return host++;
}

TEST_P(VerifyRealServer, ReportsExactlyTheFault) {
  const ServerKind& server = std::get<0>(GetParam());
  const Fault& fault = std::get<1>(GetParam());
  PublishedRelease release;
  fault.apply(release);

  const std::string address = (server.web ? "127.0.71." : "127.0.70.") + std::to_string(NextHost());
  const std::string state = release.tree.root() + "/../state";
  const std::string script = server.web ? HTTP_SERVER_SCRIPT : FTP_SERVER_SCRIPT;
  const std::string start = server.web ? script + " start " + address + " " + release.tree.root() +
                                             " " + state + " >/dev/null"
                                       : script + " start " + server.kind + " " + address + " " +
                                             release.tree.root() + " " + state + " >/dev/null";
  ASSERT_EQ(std::system(start.c_str()), 0) << start;

  publish::VerifyOptions options;
  options.host = server.web ? "http://" + address + ":8080/" : address;
  options.user = server.user;
  options.password = server.password;
  options.companyCode = "C001";
  options.keys = publish::ReadPublicKeys(release.publicKey);
  options.deep = fault.deep;
  options.release = release.tree.root();
  std::unique_ptr<net::ServerSession> session;
  if (server.web) {
    session = std::make_unique<net::HttpSession>(
        [](const platform::HttpWaits& waits) {
          return std::make_unique<platform::CurlHttpClient>(waits);
        },
        [] {}, [] { return false; });
  } else {
    session = std::make_unique<net::BlockingFtpClient>([] {}, 21, net::SessionLimits{},
                                                       net::EmptyCredentials::kRefused);
  }
  const publish::VerifyReport report = publish::VerifyServer(*session, options);
  std::system((script + " stop " + state).c_str());

  std::vector<std::string> errors;
  std::string warnings;
  for (const auto& f : report.findings) {
    if (f.severity == publish::Severity::kError) errors.push_back(f.message);
    if (f.severity == publish::Severity::kWarning) warnings += f.message + "\n";
  }
  const std::string shown =
      publish::FormatReport(report) + publish::FormatFindings(report.findings, address);
  if (std::string(fault.finding).empty()) {
    EXPECT_TRUE(errors.empty()) << shown;
    // The three files, and Halvenor.exe's compressed file and patch.
    EXPECT_EQ(report.files.size(), 5u) << shown;
    ASSERT_EQ(report.customers.size(), 2u) << shown;
    EXPECT_EQ(report.customers[1].place.path, "/Tessaline/bin//CompanyCode/C001");
    EXPECT_EQ(report.customers[1].version, "1.4");
    EXPECT_EQ(report.customers[1].versionFile, "signed");
    EXPECT_EQ(report.customers[1].nextBuild,
              std::to_string(NextBuildSaying(u"1.4").size()) + " bytes, accepted, version 1.4");
    EXPECT_EQ(report.customers[1].logos, std::vector<std::string>{"mark.png"});
  } else {
    ASSERT_EQ(errors.size(), 1u) << shown;
    const char* finding = server.web && fault.webFinding ? fault.webFinding : fault.finding;
    EXPECT_NE(errors[0].find(finding), std::string::npos) << shown;
  }
  if (fault.warning) {
    EXPECT_NE(warnings.find(fault.warning), std::string::npos) << shown;
  }
}

const Fault kFaults[] = {
    {"correct", [](PublishedRelease&) {}, true, ""},
    {"missing_file",
     [](PublishedRelease& r) { fs::remove(r.tree.HostPath("/Tessaline/bin/skin.dat")); }, false,
     "/Tessaline/bin/skin.dat is not on the server"},
    {"wrong_size", [](PublishedRelease& r) { r.Write("/Tessaline/readme.txt", "read me, v2"); },
     false, "/Tessaline/readme.txt has 11 bytes, the list 7"},
    {"same_size_other_content",
     [](PublishedRelease& r) { r.Write("/Tessaline/readme.txt", "READ ME"); }, true,
     "/Tessaline/readme.txt: its SHA-256 is not the one listed"},
    // A missing form costs clients the whole file, nothing worse; a wrong one is
    // fetched and refused on every run.
    {"patch_missing", [](PublishedRelease& r) { fs::remove(r.tree.HostPath(r.PatchPath())); }, true,
     "", nullptr, ".zpatch is not on the server: clients fetch the whole file instead"},
    {"compressed_file_wrong_size",
     [](PublishedRelease& r) {
       const std::string path = "/Tessaline/bin/Halvenor.exe.zst";
       r.Write(path, publish::ReadFileBytes(r.tree.HostPath(path)) + "x");
     },
     false, "/Tessaline/bin/Halvenor.exe.zst has "},
    {"patch_other_bytes",
     [](PublishedRelease& r) {
       std::string patch = publish::ReadFileBytes(r.tree.HostPath(r.PatchPath()));
       patch[patch.size() / 2] ^= 1;
       r.Write(r.PatchPath(), patch);
     },
     true, ".zpatch: its SHA-256 is not the one listed"},
    {"patch_that_does_not_give_the_file",
     [](PublishedRelease& r) {
       // A frame of the first release's program in the patch's place, listed and
       // signed with its own size and digest: it decodes, to the old file.
       const std::string wrong = publish::MakeForms(r.program, {}, {}).compressed;
       const std::string good = publish::ReadFileBytes(r.tree.HostPath(r.PatchPath()));
       r.Write(r.PatchPath(), wrong);
       std::string list = publish::ReadFileBytes(r.tree.HostPath("/Tessaline/UpGradeList.Txt"));
       const std::string from =
           std::to_string(good.size()) + " " + update::Sha256Hex(publish::BytesSha256(good));
       list.replace(
           list.find(from), from.size(),
           std::to_string(wrong.size()) + " " + update::Sha256Hex(publish::BytesSha256(wrong)));
       r.Write("/Tessaline/UpGradeList.Txt", list);
       r.Write("/Tessaline/UpGradeList.Txt.sig", r.SignList(list));
     },
     true, ".zpatch: applied to its base it does not give the file"},
    {"customer_folder_under_another_spath",
     [](PublishedRelease& r) { fs::remove_all(r.tree.HostPath("/Tessaline/bin/CompanyCode")); },
     false, "no customer folder /Tessaline/bin//CompanyCode/C001",
     "/Tessaline/bin//CompanyCode/C001/vercheck.txt is missing"},
    {"tampered_list",
     [](PublishedRelease& r) {
       r.Write("/Tessaline/UpGradeList.Txt",
               publish::ReadFileBytes(r.tree.HostPath("/Tessaline/UpGradeList.Txt")) +
                   "DFILE C:\\Ombrix\\Tessaline\\*.dat\r\n");
     },
     false, "UpGradeList.Txt.sig is missing or does not verify"},
    {"signed_row_without_digest",
     [](PublishedRelease& r) {
       std::string list = publish::ReadFileBytes(r.tree.HostPath("/Tessaline/UpGradeList.Txt"));
       const std::size_t digest = list.find("SHA256 ");
       list.erase(digest, list.find('\n', digest) + 1 - digest);
       r.Write("/Tessaline/UpGradeList.Txt", list);
       r.Write("/Tessaline/UpGradeList.Txt.sig", r.SignList(list));
     },
     false, "no SHA256 line before it: clients with release keys skip the row"},
    {"tampered_next_build",
     [](PublishedRelease& r) {
       std::string build = NextBuildSaying(u"1.4");
       build[build.size() - 1] ^= 1;
       r.Write(std::string(PublishedRelease::kFirstPlace) + "Quendro.exe", build);
     },
     false,
     "/Tessaline/CompanyCode/C001/Quendro.exe: not fetched (its SHA-256 is not the one vouched "
     "for)"},
    {"next_build_saying_another_version",
     [](PublishedRelease& r) {
       // Signed with this build's size and digest, but its resource says 1.5.
       const std::string build = NextBuildSaying(u"1.5");
       r.Write(std::string(PublishedRelease::kFirstPlace) + "Quendro.exe", build);
       update::VersionFile file = r.FirstVersionFile();
       file.nextBuild->size = static_cast<std::int64_t>(build.size());
       file.nextBuild->digest = publish::BytesSha256(build);
       r.SignVersionFile(file, update::SignedKind::kCustomerFolder);
     },
     false,
     "Quendro.exe: refused: it says it is version \"1.5\", the signed version file names \"1.4\""},
    {"version_file_signed_as_a_list",
     [](PublishedRelease& r) {
       r.SignVersionFile(r.FirstVersionFile(), update::SignedKind::kUpgradeList);
     },
     false, "C001/vercheck.txt.sig is signed as an upgrade list, not as a version file"},
    {"version_file_line_clients_cannot_take",
     [](PublishedRelease& r) {
       const std::string text = update::WriteVersionFile(r.FirstVersionFile()) + "StopFlag=yes\r\n";
       std::string edited = text;
       edited.erase(edited.find("StopFlag=0\r\n"), 12);
       r.Write(std::string(PublishedRelease::kFirstPlace) + "vercheck.txt", edited);
       r.Write(std::string(PublishedRelease::kFirstPlace) + "vercheck.txt.sig",
               publish::SignWithPrivateKey(r.key, update::SignedKind::kCustomerFolder, edited));
     },
     false, "C001/vercheck.txt: its StopFlag lines: it is neither 0 nor 1"},
    {"version_file_unsigned",
     [](PublishedRelease& r) {
       fs::remove(r.tree.HostPath(std::string(PublishedRelease::kLastPlace) + "vercheck.txt.sig"));
     },
     false, "/Tessaline/bin//CompanyCode/C001/vercheck.txt.sig is missing or does not verify"},
    {"logo_changed",
     [](PublishedRelease& r) {
       r.Write(std::string(PublishedRelease::kLastPlace) + "mark.png", "GIF");
     },
     false,
     "/Tessaline/bin//CompanyCode/C001/mark.png: not taken (its SHA-256 is not the one vouched "
     "for)"},
    {"two_logo_kinds",
     [](PublishedRelease& r) { r.Write("/Tessaline/bin/CompanyCode/C001/mark.gif", "GIF"); }, false,
     "/Tessaline/bin//CompanyCode/C001: holds mark.png and mark.gif; keep one logo kind"},
};

// Two FTP servers, one with a named user and one anonymous, and a web server that takes no login.
const ServerKind kServers[] = {{"pyftpdlib", "tolvane", "sample-only"},
                               {"vsftpd", "anonymous", "verify@example.com"},
                               {"nginx", "", "", true}};

// Runs every fault against every server, each on a release built anew.
INSTANTIATE_TEST_SUITE_P(Servers, VerifyRealServer,
                         ::testing::Combine(::testing::ValuesIn(kServers),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& p) {
                           // Yields names such as nginx_wrong_size. googletest wants them unique
                           // and made of letters, digits and underscores, which the `kind` and
                           // `what` texts have to respect.
                           return std::string(std::get<0>(p.param).kind) + "_" +
                                  std::get<1>(p.param).what;
                         });

}  // namespace
}  // namespace tolvane::testing
