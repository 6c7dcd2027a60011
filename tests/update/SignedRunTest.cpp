// Whole runs of a build with release keys: signed lists, the kept release state,
// digests of the files, and the customer folder's signed version file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/CopyMode.h"
#include "fsutil/FileHelpers.h"

#include "tests/update/RunScenarioFixture.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseState.h"
#include "update/SignedKind.h"
#include "update/VersionFile.h"

namespace tolvane::testing {
namespace {

// --- A build with release keys ---------------------------------------------------

template <class B>
class SignedRun : public RunScenario<B> {
 protected:
  void UseReleaseKey() { this->keys = platform::OpenSslReleaseSignature({signer.PublicKey()}); }

  // The release of ServeRelease, signed: a serial, a digest before each FILE line,
  // a folder to make, `extraLines` (CR LF ended), and the list's signature beside
  // it. `edit` may change the list after it was signed; `withSignature` false
  // publishes none; `kind` is the kind of file the signature is made for. Returns
  // the list as signed.
  std::string ServeSignedRelease(std::uint64_t serial, const TestSigner& by,
                                 const std::function<void(std::string&)>& edit = nullptr,
                                 bool withSignature = true, const std::string& extraLines = "",
                                 update::SignedKind kind = update::SignedKind::kUpgradeList) {
    this->server().AddFile("/Tessaline/bin/" + kClient.name, kClient.content);
    this->server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
    std::string list = "SERIAL " + std::to_string(serial) +
                       "\r\nSPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\n"
                       "MKDIR C:\\Ombrix\\Tessaline\\signed\\\r\n"
                       "SHA256 " +
                       TestSigner::Sha256Hex(kClient.content) + "\r\n" + kClient.Line() +
                       "\r\nSHA256 " + TestSigner::Sha256Hex(kReadme.content) + "\r\n" +
                       kReadme.Line() + "\r\n" + extraLines;
    const std::string signed_ = list;
    const std::string signature = by.Sign(kind, list);
    if (edit) edit(list);
    this->server().AddFile(kList, list);
    if (withSignature) this->server().AddFile(std::string(kList) + ".sig", signature);
    return signed_;
  }

  // A new window on a new server over the same disk, with the release key.
  void NextRun() {
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<B>(this->host);
    UseReleaseKey();
  }

  // The installation as a table case leaves it: the main client, the kept state
  // and the earlier builds' serial file as given (none when nothing), and the
  // build's minimum serial.
  void InstallReleaseState(std::uint64_t minimum, const std::optional<std::string>& kept,
                           const std::optional<std::string>& oldSerial) {
    this->minimumSerial = minimum;
    this->InstallMainClient("MZ main client 1.0");
    std::filesystem::remove_all(this->Host(update::kReleaseStateFolder));
    this->fs.DeleteFile(update::kOldSerialFile);
    if (kept) this->WriteLocal(update::kReleaseStateFile, *kept);
    if (oldSerial) this->WriteLocal(update::kOldSerialFile, *oldSerial);
  }

  // The kept release state, or nothing when there is none or it cannot be read.
  std::optional<update::ReleaseState> KeptState() {
    const std::optional<std::string> text = this->ReadLocal(update::kReleaseStateFile);
    return text ? update::ReleaseState::Parse(*text) : std::nullopt;
  }

  std::string Log() { return this->ReadLocal(update::kRunLog).value_or(""); }

  // A server that only a build with release keys may use (plain http): a build
  // without them runs without it, straight to the main client. True when that
  // was this run's case.
  bool RefusedWithoutKeys(bool keyed) {
    if (keyed || !this->server().NeedsReleaseKeys()) return false;
    this->ExpectMainClientLaunched();
    EXPECT_TRUE(this->server().Commands().empty());
    EXPECT_NE(Log().find("not used: plain http needs a build with release keys"), std::string::npos)
        << Log();
    return true;
  }

  void ExpectReleaseInstalled() {
    EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kClient.name), kClient.content);
    EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kReadme.name), kReadme.content);
  }

  // One case of a table: a fresh window, server and installation with the main
  // client, the release key when `keyed`, and (keyed) a signed list with nothing
  // to do, so that only the customer folder is at stake.
  void StartCase(bool keyed = true) {
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->shell.unstartable.clear();
    this->trust.checked.clear();
    this->trust.comparedWithRunning.clear();
    this->backend_ = std::make_unique<B>(this->host);
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->fs.DeleteFile("C:\\Work\\Quendro.exe");
    this->keys = platform::OpenSslReleaseSignature({});
    if (keyed) UseReleaseKey();
    this->InstallMainClient();
    const std::string list = "SERIAL 1\r\n";
    this->server().AddFile(kList, list);
    this->server().AddFile(std::string(kList) + ".sig",
                           signer.Sign(update::SignedKind::kUpgradeList, list));
  }

  static update::VouchedFile Vouch(const std::string& name, const std::string& content) {
    return {name, static_cast<std::int64_t>(content.size()),
            update::ParseSha256Hex(TestSigner::Sha256Hex(content)).value()};
  }

  // A version file for this run's customer, each with a serial above the last.
  static update::VersionFile ForThisCustomer() {
    static std::uint64_t serial = 0;
    update::VersionFile file;
    file.customerCode = "C001";
    file.serial = ++serial;
    return file;
  }

  // The version file offering `version` with this next build.
  static std::string Offer(const std::string& version, const std::string& build) {
    update::VersionFile file = ForThisCustomer();
    file.version = version;
    file.nextBuild = Vouch("Quendro.exe", build);
    return update::WriteVersionFile(file);
  }

  std::string SignVersionFile(const std::string& text) const {
    return signer.Sign(update::SignedKind::kCustomerFolder, text);
  }

  // The customer folder's version file, and its signature when there is one.
  void ServeVersionFile(const std::string& text, const std::optional<std::string>& signature) {
    this->server().AddFile(std::string(kCustomer) + "vercheck.txt", text);
    if (signature) this->server().AddFile(std::string(kCustomer) + "vercheck.txt.sig", *signature);
  }

  TestSigner signer;
};

TYPED_TEST_SUITE(SignedRun, SignedBackends, BackendNames);

// The SHA-256 of `bytes`, as the kept state holds it.
platform::Sha256Digest DigestOf(const std::string& bytes) {
  return update::ParseSha256Hex(TestSigner::Sha256Hex(bytes)).value();
}

// A kept state with this serial and list digest.
std::string KeptStateText(std::uint64_t serial, const std::optional<std::string>& listBytes) {
  update::ReleaseState state(serial);
  if (listBytes) state.Accept(serial, DigestOf(*listBytes));
  return state.Text();
}

TYPED_TEST(SignedRun, ASignedListInstallsAndItsSerialAndDigestAreKept) {
  this->UseReleaseKey();
  this->InstallMainClient("MZ main client 1.0");
  const std::string list = this->ServeSignedRelease(7, this->signer);
  this->Run();
  this->ExpectMainClientLaunched();
  this->ExpectReleaseInstalled();
  EXPECT_TRUE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\signed"));
  const std::optional<update::ReleaseState> kept = this->KeptState();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Serial(), 7u);
  EXPECT_EQ(kept->ListDigest(), DigestOf(list));
  EXPECT_FALSE(this->LocalExists(update::kReleaseStateNext));
  EXPECT_EQ(this->window->run().listRefusal(), "");
  this->ExpectNoPartFiles();

  // The same list again is a re-run, not a replay.
  this->NextRun();
  this->ServeSignedRelease(7, this->signer);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->window->run().listRefusal(), "");
  EXPECT_EQ(this->CountStartingWith("RETR " + kClient.name), 0u);
}

TYPED_TEST(SignedRun, ARefusedListRunsNoLineAndHandsOff) {
  const TestSigner other;
  const auto changeAByte = [](std::string& list) { list[list.find("MKDIR")] = 'm'; };
  const struct {
    const char* what;
    std::uint64_t serial;
    bool byOther;
    std::function<void(std::string&)> edit;
    bool withSignature;
    std::optional<std::string> kept;       // the kept state's file, or none
    std::optional<std::string> oldSerial;  // the serial file of earlier builds, or none
    std::uint64_t minimumSerial;
    update::SignedKind kind = update::SignedKind::kUpgradeList;
  } cases[] = {
      {"one changed byte in the list", 7, false, changeAByte, true, std::nullopt, std::nullopt, 0},
      {"no signature beside the list", 7, false, nullptr, false, std::nullopt, std::nullopt, 0},
      {"signed by another key", 7, true, nullptr, true, std::nullopt, std::nullopt, 0},
      {"a serial below the kept one", 7, false, nullptr, true, KeptStateText(8, "a list"),
       std::nullopt, 0},
      {"the kept serial under another list", 7, false, nullptr, true, KeptStateText(7, "a list"),
       std::nullopt, 0},
      {"the kept state emptied", 7, false, nullptr, true, "", std::nullopt, 0},
      {"the kept state damaged", 7, false, nullptr, true, "Tolvane release state 1\r\nserial 7\r\n",
       std::nullopt, 0},
      {"a fresh installation below the build's minimum", 4, false, nullptr, true, std::nullopt,
       std::nullopt, 5},
      {"a serial below the earlier builds' serial file", 7, false, nullptr, true, std::nullopt, "8",
       0},
      {"signed as a version file", 7, false, nullptr, true, std::nullopt, std::nullopt, 0,
       update::SignedKind::kCustomerFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->NextRun();
    this->InstallReleaseState(c.minimumSerial, c.kept, c.oldSerial);
    this->ServeSignedRelease(c.serial, c.byOther ? other : this->signer, c.edit, c.withSignature,
                             "", c.kind);
    this->Run();

    this->ExpectMainClientLaunched();
    EXPECT_NE(this->window->run().listRefusal(), "");
    EXPECT_EQ(this->CountStartingWith("RETR " + kClient.name), 0u);
    EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kClient.name), "MZ main client 1.0");
    EXPECT_FALSE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\signed"));
    // Kept as it was: never reset, never advanced.
    EXPECT_EQ(this->ReadLocal(update::kReleaseStateFile), c.kept);
  }
  EXPECT_NE(this->Log().find("list refused: the kept release serial cannot be read"),
            std::string::npos);
}

TYPED_TEST(SignedRun, AListRunsFromWhereTheInstallationStands) {
  const struct {
    const char* what;
    std::uint64_t serial;
    std::optional<std::string> kept;
    std::optional<std::string> oldSerial;
    std::uint64_t minimumSerial;
  } cases[] = {
      {"a fresh installation at the build's minimum", 5, std::nullopt, std::nullopt, 5},
      {"the serial of the earlier builds' file", 8, std::nullopt, "8", 0},
      {"the build's minimum above that file's", 9, std::nullopt, "8", 9},
      {"the kept serial without a list digest", 7, KeptStateText(7, std::nullopt), "9", 0},
      {"the kept serial below the build's minimum", 5, KeptStateText(3, "a list"), std::nullopt, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->NextRun();
    this->InstallReleaseState(c.minimumSerial, c.kept, c.oldSerial);
    const std::string list = this->ServeSignedRelease(c.serial, this->signer);
    this->Run();

    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->window->run().listRefusal(), "");
    this->ExpectReleaseInstalled();
    const std::optional<update::ReleaseState> kept = this->KeptState();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Serial(), c.serial);
    EXPECT_EQ(kept->ListDigest(), DigestOf(list));
  }
}

// No list line deletes, replaces or makes anything where the state is kept, however
// it spells the place: the serial survives the list, and an older list stays
// refused while a newer one runs.
TYPED_TEST(SignedRun, NoListLineReachesTheKeptState) {
  const std::string forged = KeptStateText(0, std::nullopt);
  const std::string forgedRow = "SHA256 " + TestSigner::Sha256Hex(forged) + "\r\nFILE ";
  const std::string forgedFields = " " + std::to_string(forged.size()) + " 2023-11-05 14:30:10\r\n";
  const struct {
    const char* lines;     // what the first list adds, CR LF ended
    bool reachesTheState;  // skipped, and logged
  } cases[] = {
      {"DFILE C:\\Ombrix\\Tessaline\\*.txt\r\n", false},
      {"DFILE C:\\Ombrix\\Tessaline\\ReleaseState\\*.txt\r\n", true},
      {"DFILE c:/ombrix/tessaline/releasestate/*\r\n", true},
      {"DFILE C:\\Ombrix\\TESSAL~1\\RELEAS~1\\*.*\r\n", true},
      {"DFILE C:\\Ombrix\\Tessaline\\data\\..\\ReleaseState\\State.txt\r\n", true},
      {"DFILE C:\\Ombrix\\\\Tessaline\\.\\ReleaseState. .\\State.txt\r\n", true},
      {"DFILE ..\\Ombrix\\Tessaline\\ReleaseState\\*\r\n", true},
      {"MKDIR C:\\Ombrix\\Tessaline\\ReleaseState\\State.new\\\r\n", true},
      {"CPATH C:\\OMBRIX\\TESSAL~1\\ReleaseState\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    this->NextRun();
    std::filesystem::remove_all(this->Host(update::kReleaseStateFolder));
    std::filesystem::create_directories(this->Host(update::kReleaseStateFolder));
    this->InstallMainClient("MZ main client 1.0");
    this->WriteLocal("C:\\Ombrix\\Tessaline\\notes.txt", "notes");
    // A row that would put the forged state in place, were its folder not refused.
    std::string lines = c.lines;
    if (lines.rfind("CPATH", 0) == 0) lines += forgedRow + "State.txt" + forgedFields;
    this->server().AddFile("/Tessaline/bin/State.txt", forged);
    this->ServeSignedRelease(7, this->signer, nullptr, true, lines);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->KeptState().value_or(update::ReleaseState()).Serial(), 7u);
    EXPECT_EQ(this->Log().find("skipped: it reaches the protected folder") != std::string::npos,
              c.reachesTheState);
    EXPECT_EQ(this->LocalExists("C:\\Ombrix\\Tessaline\\notes.txt"), c.reachesTheState);
    this->fs.DeleteFile(update::kRunLog);

    this->NextRun();
    this->ServeSignedRelease(6, this->signer);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_NE(this->window->run().listRefusal(), "");

    this->NextRun();
    this->ServeSignedRelease(8, this->signer);
    this->Run();
    EXPECT_EQ(this->window->run().listRefusal(), "");
    EXPECT_EQ(this->KeptState().value_or(update::ReleaseState()).Serial(), 8u);
  }
}

// A file edited (or planted) keeping its row's size and stamp is found on the first
// keyed run and fetched again; later runs trust what was checked and hash nothing.
TYPED_TEST(SignedRun, ACurrentFileIsCheckedAgainstItsDigestOnce) {
  this->UseReleaseKey();
  this->InstallMainClient("MZ main client 1.0");
  std::string edited = kClient.content;
  edited[3] ^= 1;
  this->WriteLocal(std::string(kProduct) + kClient.name, edited, kClient.Stamp());
  this->WriteLocal(std::string(kProduct) + kReadme.name, kReadme.content, kReadme.Stamp());
  this->ServeSignedRelease(7, this->signer);
  this->fs.blockReads.clear();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->fs.blockReads.size(), 2u);
  EXPECT_EQ(this->CountOf("RETR " + kClient.name), 1u);
  EXPECT_EQ(this->CountOf("RETR " + kReadme.name), 0u);
  this->ExpectReleaseInstalled();
  const std::optional<update::ReleaseState> kept = this->KeptState();
  ASSERT_TRUE(kept);
  for (const Listed* f : {&kClient, &kReadme}) {
    EXPECT_TRUE(kept->IsChecked(
        std::string(kProduct) + f->name,
        {static_cast<std::int64_t>(f->content.size()), f->Stamp(), DigestOf(f->content)}))
        << f->name;
  }
  const std::optional<std::string> keptText = this->ReadLocal(update::kReleaseStateFile);

  this->NextRun();
  this->ServeSignedRelease(7, this->signer);
  this->fs.blockReads.clear();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_TRUE(this->fs.blockReads.empty());
  EXPECT_EQ(this->CountStartingWith("RETR " + kClient.name), 0u);
  EXPECT_EQ(this->CountStartingWith("RETR " + kReadme.name), 0u);
  EXPECT_EQ(this->ReadLocal(update::kReleaseStateFile), keptText);
}

// A kept check stands for the bytes only while nobody else could have written the
// file: another user who edits it in place (the listed size, the stamp set back) is
// caught when the file lets others write, when the folder an older build made did
// (such a folder is closed to them, once), or when another user owns the folder.
TYPED_TEST(SignedRun, AFileOthersCouldHaveEditedIsCheckedAgain) {
  const std::string client = std::string(kProduct) + kClient.name;
  const struct {
    const char* what;
    std::string open;  // what is left writable by others
    const char* log;
    bool givenAway = false;  // owned by another user rather than writable by all
  } cases[] = {
      {"the file", client, "may have been changed by another user"},
      {"the product folder", update::kProductFolderBare,
       "product folder: other users could change it; now only this user"},
      {"the release state folder", update::kReleaseStateFolder,
       "release state folder: other users could change it; now only this user"},
      {"the product folder owned by another user", update::kProductFolderBare,
       "product folder: owned by another user, who may change it", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.givenAway && ::geteuid() != 0) continue;  // only root gives a folder away
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->NextRun();
    this->InstallMainClient("MZ main client 1.0");
    this->ServeSignedRelease(7, this->signer);
    this->Run();
    this->ExpectReleaseInstalled();
    ASSERT_TRUE(this->KeptState().value_or(update::ReleaseState()).HasChecked());

    std::string edited = kClient.content;
    edited[3] ^= 1;
    this->WriteLocal(client, edited, kClient.Stamp());
    if (c.givenAway) {
      ASSERT_EQ(::chown(this->Host(c.open).c_str(), 4242, 4242), 0);
    } else {
      std::filesystem::permissions(this->Host(c.open), std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::add);
    }
    this->NextRun();
    this->ServeSignedRelease(7, this->signer);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->CountOf("RETR " + kClient.name), 1u);
    EXPECT_EQ(this->CountOf("RETR " + kReadme.name), 0u);
    this->ExpectReleaseInstalled();
    EXPECT_NE(this->Log().find(c.log), std::string::npos) << this->Log();
    const auto perms = std::filesystem::status(this->Host(c.open)).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
  }
}

// The release stops there: nothing of it goes in, the files that did arrive whole
// stay staged, and the next run commits once the server holds the vouched file.
TYPED_TEST(SignedRun, AFileThatDiffersFromItsDigestStopsTheWholeRelease) {
  this->UseReleaseKey();
  this->InstallMainClient("MZ main client 1.0");
  this->ServeSignedRelease(1, this->signer);
  // Same length as listed, other bytes.
  std::string forged = kClient.content;
  forged[3] ^= 1;
  this->server().AddFile("/Tessaline/bin/" + kClient.name, forged);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountOf("RETR " + kClient.name), 1u);
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kClient.name), "MZ main client 1.0");
  EXPECT_FALSE(this->LocalExists(std::string(kProduct) + kReadme.name));
  EXPECT_FALSE(this->LocalExists(update::PartFileOf(std::string(kProduct) + kClient.name)));
  EXPECT_TRUE(this->LocalExists(update::PartFileOf(std::string(kProduct) + kReadme.name)));
  EXPECT_NE(this->Log().find("release not committed: /Tessaline/bin/" + kClient.name),
            std::string::npos);
  // Not committed, so not kept: the same list is taken again.
  EXPECT_FALSE(this->LocalExists(update::kReleaseStateFile));

  this->NextRun();
  this->ServeSignedRelease(1, this->signer);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kClient.name), kClient.content);
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kReadme.name), kReadme.content);
  EXPECT_EQ(this->CountOf("RETR " + kReadme.name), 0u);
  EXPECT_EQ(this->KeptState().value_or(update::ReleaseState()).Serial(), 1u);
  this->ExpectNoPartFiles();
}

// A part file kept by a broken download is hashed before the rest: altered on disk
// since, the whole file fails its digest, is not installed and is not gone on from.
TYPED_TEST(SignedRun, APartFileAlteredOnDiskFailsTheDigestAndTheNextRunFetchesItWhole) {
  const std::string next = Sequence(600000, 3);
  const auto serve = [&](bool cut) {
    this->server().AddFile("/Tessaline/bin/Halvenor.exe", next);
    const std::string list =
        "SERIAL 1\r\nSPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\n"
        "SHA256 " +
        TestSigner::Sha256Hex(next) + "\r\n" + kLargeClientRow;
    this->server().AddFile(kList, list);
    this->server().AddFile(std::string(kList) + ".sig",
                           this->signer.Sign(update::SignedKind::kUpgradeList, list));
    if (cut) this->server().BreakAfter("/Tessaline/bin/Halvenor.exe", next.size() / 2);
  };
  const std::string client = std::string(kProduct) + "Halvenor.exe";
  const std::string part = update::PartFileOf(client);
  this->UseReleaseKey();
  this->InstallMainClient("MZ main client 1.0");
  serve(true);
  this->Run();
  std::string kept = this->ReadLocal(part).value_or("");
  ASSERT_GT(kept.size(), 0u);
  kept[0] = static_cast<char>(kept[0] ^ 0x5a);
  this->WriteLocal(part, kept);

  this->NextRun();
  serve(false);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountOf("REST " + std::to_string(kept.size())), 1u);
  EXPECT_EQ(this->ReadLocal(client), "MZ main client 1.0");
  EXPECT_NE(this->Log().find("its SHA-256 is not the one vouched for"), std::string::npos);
  this->ExpectNoPartFiles();

  this->NextRun();
  serve(false);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountStartingWith("REST "), 0u);
  EXPECT_TRUE(this->ReadLocal(client) == next);
}

TYPED_TEST(SignedRun, ARowWithoutADigestIsNotFetched) {
  this->UseReleaseKey();
  this->InstallMainClient("MZ main client 1.0");
  this->server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
  // The digest line stands before SPATH: it still belongs to the next FILE line,
  // the readme; the main client's row has none.
  const std::string list = "SPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\n" +
                           kClient.Line() + "\r\nSHA256 " + TestSigner::Sha256Hex(kReadme.content) +
                           "\r\nSPATH /Tessaline/bin\r\n" + kReadme.Line() + "\r\n";
  this->server().AddFile(kList, list);
  this->server().AddFile(std::string(kList) + ".sig",
                         this->signer.Sign(update::SignedKind::kUpgradeList, list));
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountOf("RETR " + kClient.name), 0u);
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kReadme.name), kReadme.content);
}

TYPED_TEST(SignedRun, ABuildWithoutKeysInstallsASignedReleaseAsBefore) {
  this->InstallMainClient("MZ main client 1.0");
  this->ServeSignedRelease(3, this->signer);
  this->Run();
  if (this->RefusedWithoutKeys(false)) return;
  this->ExpectMainClientLaunched();
  this->ExpectReleaseInstalled();
  EXPECT_FALSE(this->LocalExists(update::kReleaseStateFolder));
  EXPECT_EQ(this->CountOf("RETR UpGradeList.Txt.sig"), 0u);
  EXPECT_TRUE(this->fs.blockReads.empty());
}

// --- A keyed build's customer folder ---------------------------------------------

using update::SignedKind;

TYPED_TEST(SignedRun, ANextBuildIsFetchedOnlyWhenASignedVersionFileOffersANewerOne) {
  const TestSigner other;
  const std::string newer = ProgramSaying(u"1.4");
  const std::string older = ProgramSaying(u"1.2");
  const std::string running = ProgramSaying(u"1.3");
  const std::string offerNewer = this->Offer("1.4", newer);
  const std::string offerOlder = this->Offer("1.2", older);
  const std::string offerRunning = this->Offer("1.3", running);
  std::string edited = offerNewer;
  edited.replace(edited.find("1.4"), 3, "1.5");
  const std::string list = "SERIAL 1\r\n";
  const struct {
    const char* what;
    std::string versionFile;
    std::optional<std::string> signature;
    std::string build;
    bool started;
  } cases[] = {
      {"signed, offering a newer build", offerNewer, this->SignVersionFile(offerNewer), newer,
       true},
      {"an older build with a forged unsigned version file", "Tolvane=9\r\n", std::nullopt, older,
       false},
      {"signed by another key", offerNewer, other.Sign(SignedKind::kCustomerFolder, offerNewer),
       newer, false},
      {"signed as a list", offerNewer, this->signer.Sign(SignedKind::kUpgradeList, offerNewer),
       newer, false},
      {"signed over its bytes alone", offerNewer, this->signer.SignUntyped(offerNewer), newer,
       false},
      {"changed after signing", edited, this->SignVersionFile(offerNewer), newer, false},
      {"the list and its signature as the version file", list,
       this->signer.Sign(SignedKind::kUpgradeList, list), newer, false},
      {"an older build, validly signed", offerOlder, this->SignVersionFile(offerOlder), older,
       false},
      {"the running version, validly signed", offerRunning, this->SignVersionFile(offerRunning),
       running, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    this->ServeVersionFile(c.versionFile, c.signature);
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", c.build);
    // The bare signature an older build was published with: no longer looked at.
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe.sig",
                           this->signer.SignUntyped(c.build));
    this->Run();

    EXPECT_EQ(this->CountOf("RETR Quendro.exe.sig"), 0u);
    if (c.started) {
      ASSERT_EQ(this->shell.launches.size(), 1u);
      EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
      EXPECT_EQ(this->shell.launches[0].parameters, "copy");
      EXPECT_EQ(this->ReadLocal("C:\\Work\\Quendro.exe"), c.build);
      EXPECT_EQ(this->trust.checked.size(), 1u);
    } else {
      this->ExpectMainClientLaunched();
      EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 0u);
      EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
    }
  }
}

// With release keys the next build left by an unfinished copy mode is taken again
// only with the vouched size and digest. The run keeps the digest it accepted in
// the release state, and the copy mode puts in place only a copy that has it.
TYPED_TEST(SignedRun, AnUnfinishedSelfUpdateIsCompletedWithTheVouchedBuild) {
  const std::string build = ProgramSaying(u"1.4");
  std::string otherBytes = build;
  otherBytes[otherBytes.size() / 2] ^= 1;
  const struct {
    const char* what;
    std::string leftover;
    bool fetched;
  } cases[] = {
      {"the vouched build, whole", build, false},
      {"the first half of it", build.substr(0, build.size() / 2), true},
      {"as long, other bytes", otherBytes, true},
  };
  const std::string offer = this->Offer("1.4", build);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    this->ServeVersionFile(offer, this->SignVersionFile(offer));
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", build);
    this->WriteLocal("C:\\Work\\Tolvane.exe", "MZ the old build");
    this->WriteLocal("C:\\Work\\Quendro.exe", c.leftover);
    this->Run();

    EXPECT_EQ(this->CountOf("RETR Quendro.exe"), c.fetched ? 1u : 0u);
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Quendro.exe"), build);
    const auto state = update::ReleaseState::Load(this->fs, 0);
    ASSERT_TRUE(state);
    const auto kept = state->Checked("C:\\Work\\Quendro.exe");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->digest, DigestOf(build));

    this->shell.launches.clear();
    app::RunCopyMode(this->fs, this->clock, this->shell, this->keys);
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Tolvane.exe"), build);
  }
}

// The copy mode would have no digest, or an earlier build's, to check its copy
// against: the build is not started and the main client is.
TYPED_TEST(SignedRun, ANextBuildWhoseDigestCannotBeKeptIsNotStarted) {
  const std::string build = ProgramSaying(u"1.4");
  const std::string offer = this->Offer("1.4", build);
  this->StartCase();
  this->ServeVersionFile(offer, this->SignVersionFile(offer));
  this->server().AddFile(std::string(kCustomer) + "Quendro.exe", build);
  // The list is the kept one, so nothing else needs the state saved.
  this->WriteLocal(update::kReleaseStateFile, KeptStateText(1, "SERIAL 1\r\n"));
  ASSERT_TRUE(this->fs.SetReadOnly(update::kReleaseStateFolder, true));
  this->Run();
  ASSERT_TRUE(this->fs.SetReadOnly(update::kReleaseStateFolder, false));

  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 1u);
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  EXPECT_NE(this->Log().find("next build not started: its digest cannot be kept"),
            std::string::npos)
      << this->Log();
}

TYPED_TEST(SignedRun, ANextBuildOtherThanTheVouchedOneIsDeletedAndTheMainClientStarted) {
  const std::string build = ProgramSaying(u"1.4");
  std::string otherBytes = build;
  otherBytes[otherBytes.size() / 2] ^= 1;
  const std::string says15 = ProgramSaying(u"1.5");
  const std::string list = "SERIAL 1\r\n";
  const struct {
    const char* what;
    std::string served;                    // Quendro.exe on the server
    std::string vouchedFor;                // the bytes whose size and digest the signed file names
    std::optional<std::string> signature;  // Quendro.exe.sig on the server
  } cases[] = {
      {"the list and its signature as the next build", list, build,
       this->signer.Sign(SignedKind::kUpgradeList, list)},
      {"other bytes of the vouched size", otherBytes, build, std::nullopt},
      {"the vouched bytes, a program that says 1.5", says15, says15, std::nullopt},
      {"the vouched bytes, no version resource", "MZ no resources", "MZ no resources",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    const std::string offer = this->Offer("1.4", c.vouchedFor);
    this->ServeVersionFile(offer, this->SignVersionFile(offer));
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", c.served);
    if (c.signature) {
      this->server().AddFile(std::string(kCustomer) + "Quendro.exe.sig", *c.signature);
    }
    this->Run();

    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 1u);
    EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
    EXPECT_TRUE(this->trust.checked.empty());
    this->ExpectNoPartFiles();
  }
}

TYPED_TEST(SignedRun, ALogoIsTakenOnlyAsTheSignedVersionFileVouchesForIt) {
  const std::string logos = "C:\\Ombrix\\Tessaline\\mark.";
  const std::string logo = "new logo";
  const struct {
    const char* what;
    bool signedFile;
    bool vouched;                      // the signed file names mark.png as `logo`
    std::string served;                // mark.png on the server
    std::optional<std::string> local;  // mark.png installed before
    std::optional<std::string> png;    // mark.png after the run
    bool fetched;
  } cases[] = {
      {"vouched and served", true, true, logo, std::nullopt, logo, true},
      {"served bytes other than the vouched ones", true, true, "bad logo", std::nullopt,
       std::nullopt, true},
      {"already installed as vouched", true, true, "bad logo", logo, logo, false},
      {"installed at the vouched size, other bytes", true, true, logo, "old logo", logo, true},
      {"the signed file names no logo", true, false, logo, std::nullopt, std::nullopt, false},
      {"no signed version file", false, true, logo, std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    update::VersionFile file = this->ForThisCustomer();
    file.version = "1.3";
    if (c.vouched) file.logo = this->Vouch("mark.png", logo);
    const std::string text = update::WriteVersionFile(file);
    this->ServeVersionFile(
        text, c.signedFile ? std::optional(this->SignVersionFile(text)) : std::nullopt);
    this->server().AddFile(std::string(kCustomer) + "mark.png", c.served);
    this->server().AddFile(std::string(kCustomer) + "mark.gif", "a kind not vouched for");
    this->WriteLocal(logos + "jpg", "old jpg", DosStamp(2024, 3, 1, 8, 0, 0));
    if (c.local) this->WriteLocal(logos + "png", *c.local, DosStamp(2024, 3, 1, 8, 0, 0));
    this->Run();

    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->ReadLocal(logos + "png"), c.png);
    // The installed kind goes only once the vouched logo is in place.
    EXPECT_EQ(this->ReadLocal(logos + "jpg"),
              c.png ? std::nullopt : std::optional<std::string>("old jpg"));
    EXPECT_EQ(this->CountOf("RETR mark.png"), c.fetched ? 1u : 0u);
    EXPECT_EQ(this->CountOf("RETR mark.gif"), 0u);
    EXPECT_FALSE(this->LocalExists(logos + "gif"));
    this->ExpectNoPartFiles();
  }
}

TYPED_TEST(SignedRun, TheStopFlagComesOnlyFromTheSignedVersionFile) {
  const struct {
    const char* what;
    bool stopFileOnServer;
    bool signedStop;  // the version file says StopFlag=1
    bool signedFile;
    bool stopFlag;
  } cases[] = {
      {"a stop flag file added, StopFlag=0 signed", true, false, true, false},
      {"no stop flag file, StopFlag=1 signed", false, true, true, true},
      {"a stop flag file, StopFlag=1 unsigned", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    update::VersionFile file = this->ForThisCustomer();
    file.version = "1.3";
    file.stopFlag = c.signedStop;
    const std::string text = update::WriteVersionFile(file);
    this->ServeVersionFile(
        text, c.signedFile ? std::optional(this->SignVersionFile(text)) : std::nullopt);
    if (c.stopFileOnServer) this->server().AddFile(std::string(kCustomer) + "StopCheck.txt", "x");
    this->Run();

    this->ExpectMainClientLaunched(c.stopFlag);
    EXPECT_EQ(this->CountOf("SIZE StopCheck.txt"), 0u);
  }
}

// A signed version file is taken only when it is this customer's and newer than
// the last one taken: another customer's folder copied here, or an older one of
// this customer's served again, changes nothing, although its signature is good.
TYPED_TEST(SignedRun, AVersionFileForAnotherCustomerOrAnOlderOneIsNotTaken) {
  const std::string earlier = "Tolvane=1.3\r\nStopFlag=0\r\nCompanyCode=C001\r\nSerial=5\r\n";
  const struct {
    const char* what;
    const char* code;
    std::uint64_t serial;
    const char* logged;  // nothing: taken
  } cases[] = {
      {"this customer's, newer", "C001", 6, nullptr},
      {"another customer's", "C002", 6,
       "it is signed for customer \"C002\", this build is for \"C001\""},
      {"for no customer", "", 6, "it is signed for no customer"},
      {"without a serial", "C001", 0, "it has no Serial"},
      {"older than the one taken", "C001", 4, "its Serial 4 is below the accepted 5"},
      {"the one taken, with other bytes", "C001", 5,
       "its Serial 5 was accepted before for a version file with other contents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->StartCase();
    update::ReleaseState kept(1);
    kept.Accept(1, DigestOf("SERIAL 1\r\n"));
    kept.AcceptCustomerFolder(5, DigestOf(earlier));
    this->WriteLocal(update::kReleaseStateFile, kept.Text());
    update::VersionFile file;
    file.version = "1.3";
    file.stopFlag = true;
    file.customerCode = c.code;
    file.serial = c.serial;
    const std::string text = update::WriteVersionFile(file);
    this->ServeVersionFile(text, this->SignVersionFile(text));
    this->Run();

    this->ExpectMainClientLaunched(c.logged == nullptr);
    if (c.logged != nullptr) {
      EXPECT_NE(this->Log().find(std::string("vercheck.txt refused: ") + c.logged),
                std::string::npos)
          << this->Log();
    } else {
      EXPECT_NE(this->ReadLocal(update::kReleaseStateFile).value_or("").find("customer 6 "),
                std::string::npos);
    }
  }
}

// The server answers SIZE with 1 TiB and streams without end: a build without keys
// refuses by the size, a keyed build fetches no more than the signed size.
TYPED_TEST(SignedRun, AnEndlessNextBuildOrLogoStopsAtTheBoundAndLeavesNothing) {
  const std::string build = ProgramSaying(u"1.4");
  const std::string logo = "new logo";
  for (const bool keyed : {false, true}) {
    for (const bool isLogo : {false, true}) {
      SCOPED_TRACE(std::string(keyed ? "keyed, " : "without keys, ") +
                   (isLogo ? "logo" : "next build"));
      this->StartCase(keyed);
      update::VersionFile file = this->ForThisCustomer();
      file.version = isLogo ? "1.3" : "1.4";
      if (!isLogo) file.nextBuild = this->Vouch("Quendro.exe", build);
      if (isLogo) file.logo = this->Vouch("mark.png", logo);
      const std::string text = update::WriteVersionFile(file);
      this->ServeVersionFile(text, this->SignVersionFile(text));
      const std::string name = isLogo ? "mark.png" : "Quendro.exe";
      this->server().AddFile(kCustomer + name, isLogo ? logo : build);
      this->server().Endless(kCustomer + name);
      this->WriteLocal("C:\\Ombrix\\Tessaline\\mark.jpg", "old jpg", DosStamp(2024, 3, 1, 8, 0, 0));
      this->Run();
      if (this->RefusedWithoutKeys(keyed)) continue;

      this->ExpectMainClientLaunched();
      EXPECT_EQ(this->CountOf("RETR " + name), keyed ? 1u : 0u);
      EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
      EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\mark.png"));
      EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\mark.jpg"), "old jpg");
      this->ExpectNoPartFiles();
      const std::string log = this->ReadLocal("C:\\Ombrix\\Tessaline\\Tolvane.log").value_or("");
      const std::string bound =
          std::to_string(isLogo ? update::kMaxLogoSize : update::kMaxNextBuildSize);
      const std::string expected =
          keyed ? " bytes, failed (the server sent more than the expected size)"
                : name + " refused: 1099511627776 bytes is more than " + bound;
      EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
  }
}

TYPED_TEST(SignedRun, ANextBuildThatCannotBeStartedLeavesTheMainClientStarted) {
  const std::string build = ProgramSaying(u"1.4");
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "without keys");
    this->StartCase(keyed);
    const std::string offer = this->Offer("1.4", build);
    this->ServeVersionFile(offer, this->SignVersionFile(offer));
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", build);
    this->shell.unstartable.insert("Quendro.exe");
    this->Run();
    if (this->RefusedWithoutKeys(keyed)) continue;

    EXPECT_TRUE(this->host.errors.empty());
    ASSERT_EQ(this->shell.launches.size(), 2u);
    EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
    EXPECT_FALSE(this->shell.launches[0].started);
    EXPECT_EQ(this->shell.launches[1].file, "Vossik.exe");
    EXPECT_EQ(this->shell.launches[1].parameters, this->ExpectedLine());
    EXPECT_TRUE(this->shell.launches[1].started);
    EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
    const std::string log = this->ReadLocal("C:\\Ombrix\\Tessaline\\Tolvane.log").value_or("");
    EXPECT_NE(log.find("Quendro.exe could not be started"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tolvane::testing
