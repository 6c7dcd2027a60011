// A release written on the build machine without the private key and signed where
// the key is: gen --sign-offline, sign, stage, and a client with the release key
// taking the staged tree. sign signs exactly what the request names and refuses
// the rest; stage refuses a keyed release while anything clients check is unsigned.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testkit/FakeFtp.h"
#include "tests/publish/ReleaseTree.h"
#include "tests/publish/ToolRun.h"
#include "tests/update/RunFixture.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ReleaseKey.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::testing {
namespace {

namespace stdfs = std::filesystem;

// Runs a release through gen, sign and stage as a publisher would, then lets a client fetch the
// staged result. The constructor lays out the tree and fixes the paths; Gen writes the list, the
// version file and the signing request, Sign adds the .sig files, Stage copies the release to its
// own folder, and ServeStagedAndRun puts that folder on an in-memory server. The steps share
// nothing but files on disk, so they must run in that order, and a test can alter a file between
// two of them. A status of 0 is success and 2 a refusal.
class OfflineSigning : public RunFixture {
 protected:
  // The mapping covers /Tessaline/ but not the customer folder C001. So the upgrade list has one
  // file, Halvenor.exe, and the logo can reach a client just through the version file. Mapping,
  // keys and staged copy lie beside the tree, not inside it, and so are no part of the release.
  OfflineSigning() {
    tree.AddFile("/Tessaline/Halvenor.exe", "MZ main client 2.0", Utc(2026, 12, 1, 6, 0, 0));
    tree.AddFile("/Tessaline/CompanyCode/C001/mark.png", "PNG logo", Utc(2026, 12, 1, 6, 0, 0));
    tree.Map("/Tessaline/ = C:\\Ombrix\\Tessaline\\");
    work = tree.root() + "/..";
    publish::WriteFileBytes(work + "/mapping.txt", tree.mappingText());
    key = NewReleaseKey(work + "/release-key");
    publicKey = work + "/release-key.pub.pem";
    // From here on these are names the tool is expected to use; none of the files exists until a
    // command writes it.
    request = tree.root() + "/signing-request.txt";
    staged = work + "/staged";
    list = tree.root() + "/Tessaline/UpGradeList.Txt";
    versionFile = tree.root() + "/Tessaline/CompanyCode/C001/vercheck.txt";
  }

  // The signing text ends the command line: --sign-offline with the public key, --key with the
  // private one, or both. The clients' zone is UTC here and must stay the one ServeStagedAndRun
  // sets.
  Outcome Gen(const std::string& signing, int serial = 5) {
    return RunTool("gen " + tree.root() + " " + work + "/mapping.txt --tz UTC --serial " +
                   std::to_string(serial) + " " + signing);
  }
  // Passes the public key alone, as on a build machine that never holds the private one.
  Outcome GenOffline() { return Gen("--sign-offline " + publicKey); }
  // Public from here: the cases of the tables below change the release through these.
 public:
  Outcome Sign(const std::string& withKey) {
    return RunTool("sign " + request + " --key " + withKey);
  }
  Outcome Stage() {
    // Clears an earlier result, so that a missing folder after a refusal proves this run staged
    // nothing.
    stdfs::remove_all(staged);
    return RunTool("stage " + tree.root() + " " + staged);
  }

  // The staged tree on the in-memory server, then one run of a client holding the
  // release key.
  void ServeStagedAndRun() {
    FakeFtpServer server;
    for (const auto& entry : stdfs::recursive_directory_iterator(staged)) {
      if (!entry.is_regular_file()) continue;
      // Paths become absolute on the server: staged/Tessaline/Halvenor.exe is served as
      // /Tessaline/Halvenor.exe.
      server.AddFile("/" + entry.path().lexically_relative(staged).generic_string(),
                     publish::ReadFileBytes(entry.path().string()));
    }
    server.user = "tolvane";
    keys = platform::OpenSslReleaseSignature(publish::ReadPublicKeys(publicKey));
    // Installed with other content than the release has, so the client has something to replace.
    InstallMainClient("MZ main client 1.0");
    // The list's times were written for UTC; a client in another zone would compare them with
    // shifted file stamps.
    const publish::ScopedTimeZone clients("UTC");
    FakeFtpSession session(server, [this] { host.ProcessMessages(); });
    FakeFtpProbe probe(server);
    MakeWindow(session, probe, {server.resolvedAddress});
    host.Run();
    // The window is a fixture member, while the session, probe and server it works with are
    // locals. It has to go before they do at the end of this function.
    window.reset();
    // A failure leaves this function but not the test that called it. The message reads front()
    // just when the list has an entry.
    ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  }

  // One of the two is enough, so a run that signed one file and then stopped is caught as well.
  bool AnySignature() const {
    return stdfs::exists(list + ".sig") || stdfs::exists(versionFile + ".sig");
  }

  ReleaseTree tree;
  std::string work, key, publicKey, request, staged, list, versionFile;
};

TEST_F(OfflineSigning, GenThenSignThenStageIsTakenByAClientWithTheReleaseKey) {
  const Outcome gen = GenOffline();
  ASSERT_EQ(gen.status, 0) << gen.output;
  EXPECT_NE(gen.output.find("tolvane-publish sign " + request), std::string::npos) << gen.output;
  const std::string text = publish::ReadFileBytes(list);
  EXPECT_EQ(text.rfind("SERIAL 5\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nSHA256 "), std::string::npos);
  EXPECT_FALSE(AnySignature());
  // The manifest says yes although no signature exists yet. It records that the release is keyed,
  // which is what makes stage insist on signatures.
  EXPECT_NE(publish::ReadFileBytes(list + ".manifest").find("#:signed=yes\n"), std::string::npos);

  // Nothing of a keyed release goes up unsigned.
  const Outcome early = Stage();
  EXPECT_EQ(early.status, 2) << early.output;
  // Both unsigned files must be named in one run: stage gathers what is missing instead of
  // stopping at the first.
  EXPECT_NE(early.output.find("UpGradeList.Txt: not signed"), std::string::npos) << early.output;
  EXPECT_NE(early.output.find("vercheck.txt: not signed"), std::string::npos) << early.output;
  EXPECT_FALSE(stdfs::exists(staged));

  const Outcome sign = Sign(key);
  ASSERT_EQ(sign.status, 0) << sign.output;
  EXPECT_NE(sign.output.find("(upgrade list, SERIAL 5, 1 file;"), std::string::npos) << sign.output;
  EXPECT_NE(sign.output.find("(version file, for customer C001, Serial 5,"), std::string::npos)
      << sign.output;
  // PEM blocks open with BEGIN, so this shows that no key text was printed.
  EXPECT_EQ(sign.output.find("BEGIN"), std::string::npos);
  const Outcome stage = Stage();
  ASSERT_EQ(stage.status, 0) << stage.output;

  ServeStagedAndRun();
  EXPECT_EQ(ReadLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe"), "MZ main client 2.0");
  // The logo comes only through a version file whose signature the client accepted.
  EXPECT_EQ(ReadLocal("C:\\Ombrix\\Tessaline\\mark.png"), "PNG logo");
}

struct SignRefusal {
  const char* what;
  // Gets the fixture itself, so a case can edit files or run further commands.
  std::function<void(OfflineSigning&)> change;  // after gen, before sign
  bool otherKey;
  const char* message;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring a second testing::Test
// base beside the one from RunFixture.
class OfflineSignRefusal : public OfflineSigning,
                           public ::testing::WithParamInterface<SignRefusal> {};

// Each refusal writes no signature at all, not even of the files before the fault.
TEST_P(OfflineSignRefusal, SignsNothing) {
  ASSERT_EQ(GenOffline().status, 0);
  GetParam().change(*this);
  const Outcome sign = Sign(GetParam().otherKey ? NewReleaseKey(work + "/other-key") : key);
  EXPECT_EQ(sign.status, 2) << sign.output;
  EXPECT_NE(sign.output.find(GetParam().message), std::string::npos) << sign.output;
  EXPECT_FALSE(AnySignature());
}

// Replaces the first match and fails if there is none, so a changed request layout cannot turn a
// case into one that edits nothing.
void EditRequest(OfflineSigning& t, const std::string& from, const std::string& to) {
  std::string text = publish::ReadFileBytes(t.request);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << text;
  publish::WriteFileBytes(t.request, text.replace(at, from.size(), to));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineSignRefusal,
    ::testing::Values(
        SignRefusal{"AnotherKey", [](OfflineSigning&) {}, true, "not the release key"},
        SignRefusal{"AFileChangedAfterGen",
                    [](OfflineSigning& o) {
                      publish::WriteFileBytes(o.versionFile,
                                              publish::ReadFileBytes(o.versionFile) + "x\r\n");
                    },
                    false, "vercheck.txt: not the file gen wrote"},
        SignRefusal{"APathOutOfTheRelease",
                    [](OfflineSigning& o) {
                      // The request lies in the tree's root, so this path leads to the real
                      // mapping.txt beside it: the refusal is about where the file is, not about
                      // its absence.
                      EditRequest(o, "\tTessaline/UpGradeList.Txt\t", "\t../mapping.txt\t");
                    },
                    false, "../mapping.txt: not a path below the request's folder"},
        SignRefusal{"AListNamedAsAVersionFile",
                    [](OfflineSigning& o) { EditRequest(o, "upgrade-list\t", "version-file\t"); },
                    false, "named as a version file, which is always vercheck.txt"},
        SignRefusal{"AFingerprintNotOfItsKey",
                    [](OfflineSigning& o) {
                      // One more character in front, so the value cannot equal the fingerprint of
                      // the key in the request.
                      EditRequest(o, "#:release-key-sha256=", "#:release-key-sha256=0");
                    },
                    false, "is not the fingerprint of its key"}),
    [](const auto& p) { return std::string(p.param.what); });

struct StageRefusal {
  const char* what;
  std::function<void(OfflineSigning&)> change;  // after gen and sign
  const char* message;
};

class OfflineStageRefusal : public OfflineSigning,
                            public ::testing::WithParamInterface<StageRefusal> {};

TEST_P(OfflineStageRefusal, StagesNothing) {
  ASSERT_EQ(GenOffline().status, 0);
  // Both steps must succeed first, so that the refusal comes from the change and not from an
  // unsigned release.
  ASSERT_EQ(Sign(key).status, 0);
  GetParam().change(*this);
  const Outcome stage = Stage();
  EXPECT_EQ(stage.status, 2) << stage.output;
  EXPECT_NE(stage.output.find(GetParam().message), std::string::npos) << stage.output;
  EXPECT_NE(stage.output.find("tolvane-publish sign " + request), std::string::npos);
  EXPECT_FALSE(stdfs::exists(staged));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfflineStageRefusal,
    ::testing::Values(
        StageRefusal{"TheListsSignatureMissing",
                     [](OfflineSigning& o) { stdfs::remove(o.list + ".sig"); },
                     "UpGradeList.Txt: not signed (no UpGradeList.Txt.sig)"},
        StageRefusal{"ASignatureOfTheOtherKind",
                     [](OfflineSigning& o) {
                       // A genuine signature by the right key, but made for the list; its presence
                       // must not be enough.
                       stdfs::copy_file(o.list + ".sig", o.versionFile + ".sig",
                                        stdfs::copy_options::overwrite_existing);
                     },
                     "vercheck.txt.sig: does not verify as the version file's signature"},
        StageRefusal{"AFileChangedAfterSigning",
                     [](OfflineSigning& o) {
                       publish::WriteFileBytes(o.versionFile,
                                               publish::ReadFileBytes(o.versionFile) + "x\r\n");
                     },
                     "vercheck.txt: changed since gen wrote the request"},
        // A folder added after gen is in no request: sign never signed it.
        StageRefusal{"ACustomerFolderTheRequestDoesNotName",
                     [](OfflineSigning& o) {
                       const std::string folder = o.tree.root() + "/Tessaline/CompanyCode/C002";
                       o.tree.AddFile("/Tessaline/CompanyCode/C002/mark.png", "PNG",
                                      Utc(2026, 12, 1, 6, 0, 0));
                       // Writes a vercheck.txt for C002 without a signature. The sign run after it
                       // still succeeds, since the request names no file of C002, so stage has to
                       // find the gap in the tree itself.
                       ASSERT_EQ(RunTool("sign-folder " + folder + " --unsigned").status, 0);
                       ASSERT_EQ(o.Sign(o.key).status, 0);
                     },
                     "C002/vercheck.txt: not signed (no vercheck.txt.sig)"}),
    [](const auto& p) { return std::string(p.param.what); });

// A release gen signed itself has no request; its manifest still makes it keyed.
// gen without --sign-offline removes a request an earlier gen left.
TEST_F(OfflineSigning, AKeyedReleaseWithoutARequestNeedsItsSignaturesToo) {
  // Leaves a request behind for the next gen to remove.
  ASSERT_EQ(GenOffline().status, 0);
  // A later release: its serial above the one just written.
  ASSERT_EQ(Gen("--key " + key, 6).status, 0);
  EXPECT_FALSE(stdfs::exists(request));
  stdfs::remove(versionFile + ".sig");
  const Outcome stage = Stage();
  EXPECT_EQ(stage.status, 2) << stage.output;
  EXPECT_NE(stage.output.find("vercheck.txt: not signed"), std::string::npos) << stage.output;
  // With no request to sign, the advice must be to run gen with the key again.
  EXPECT_NE(stage.output.find("gen --key"), std::string::npos) << stage.output;

  const Outcome both = Gen("--key " + key + " --sign-offline " + publicKey);
  EXPECT_EQ(both.status, 2) << both.output;
}

}  // namespace
}  // namespace tolvane::testing
