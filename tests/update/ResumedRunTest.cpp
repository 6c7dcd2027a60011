// A main client's download broken half-way by one run, and what the next run
// makes of the part file it kept.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/update/RunScenarioFixture.h"
#include "update/Places.h"

namespace tolvane::testing {
namespace {

// --- Broken downloads resumed ---------------------------------------------------

template <class B>
class ResumedRun : public RunScenario<B> {
 protected:
  // The list names only the main client, at `row`.
  void Serve(const std::string& content, const std::string& row = kLargeClientRow) {
    this->server().AddFile("/Tessaline/bin/Halvenor.exe", content);
    this->server().AddFile(kList, "SPATH /Tessaline/bin\nCPATH C:\\Ombrix\\Tessaline\n" + row);
  }
  // A first run whose download of the main client breaks after half of it; the part
  // file's length.
  std::size_t BrokenRun(const std::string& content) {
    this->InstallMainClient("MZ main client 1.0");
    Serve(content);
    this->server().BreakAfter("/Tessaline/bin/Halvenor.exe", content.size() / 2);
    this->Run();
    this->ExpectMainClientLaunched();
    const auto kept = this->ReadLocal(Part());
    return kept ? kept->size() : 0;
  }
  // A fresh window and server for the next run.
  void NextRun() {
    this->shell.launches.clear();
    this->host = FakeWindowHost();
    this->backend_ = std::make_unique<B>(this->host);
  }
  static std::string Part() { return update::PartFileOf(std::string(kProduct) + "Halvenor.exe"); }
  std::string Log() { return this->ReadLocal(update::kRunLog).value_or(""); }
};

TYPED_TEST_SUITE(ResumedRun, Backends, BackendNames);

TYPED_TEST(ResumedRun, TheNextRunTransfersOnlyTheRestAndInstallsTheWholeFile) {
  const std::string next = Sequence(600000, 1);
  const std::size_t kept = this->BrokenRun(next);
  ASSERT_GT(kept, 0u);

  this->NextRun();
  this->Serve(next);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountOf("REST " + std::to_string(kept)), 1u);
  EXPECT_EQ(this->CountOf("RETR Halvenor.exe"), 1u);
  const std::string client = std::string(kProduct) + "Halvenor.exe";
  EXPECT_TRUE(this->ReadLocal(client) == next);
  EXPECT_EQ(this->fs.LocalDosStamp(client), DosStamp(2023, 1, 1, 10, 0, 0));
  EXPECT_TRUE(this->ReadLocal(std::string(kProduct) + "Vossik.exe") == next);
  EXPECT_NE(this->Log().find(std::to_string(600000 - kept) + " bytes after the " +
                             std::to_string(kept) + " kept"),
            std::string::npos);
  this->ExpectNoPartFiles();
}

TYPED_TEST(ResumedRun, AChangedRowOrARefusedRestFetchesTheWholeFileAgain) {
  for (const bool rowChanged : {true, false}) {
    SCOPED_TRACE(rowChanged ? "the row changed" : "REST refused");
    const std::string first = Sequence(600000, 1);
    this->NextRun();
    const std::size_t kept = this->BrokenRun(first);
    ASSERT_GT(kept, 0u);

    this->NextRun();
    const std::string next = rowChanged ? Sequence(500000, 2) : first;
    if (rowChanged) {
      this->Serve(next, "FILE Halvenor.exe 500000 2023-02-01 10:00:00\n");
    } else {
      this->Serve(next);
      this->server().RefuseRest();
    }
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->CountOf("REST " + std::to_string(kept)), rowChanged ? 0u : 1u);
    EXPECT_TRUE(this->ReadLocal(std::string(kProduct) + "Halvenor.exe") == next);
    // The whole file came in one transfer.
    EXPECT_NE(this->Log().find("Halvenor.exe: " + std::to_string(next.size()) + " bytes in"),
              std::string::npos);
    this->ExpectNoPartFiles();
  }
}

#if TOLVANE_WEB_RUN_TESTS
// --- A resume answered with another range (web servers) ------------------------
// A 206 says where its bytes start (Content-Range); an FTP server's answer to REST
// says nothing a client could check, so these run against the web server alone.

using WebResumedRun = ResumedRun<HttpsBackend>;

TEST_F(WebResumedRun, AResumeAnsweredWithAnotherRangeFetchesTheWholeFileAgain) {
  const std::string next = Sequence(600000, 1);
  const std::size_t kept = BrokenRun(next);
  ASSERT_GT(kept, 0u);
  // The server's wrong bytes differ from the rest of the file: spliced in after the
  // part file, they would make a file of the listed length and the wrong content.
  ASSERT_NE(next.substr(0, next.size() - kept), next.substr(kept));

  NextRun();
  Serve(next);
  static_cast<HttpsBackend&>(server()).AnswerOtherRange("/Tessaline/bin/Halvenor.exe");
  Run();
  ExpectMainClientLaunched();
  // The resume was asked for and answered with the other range, then the whole
  // file came in a second request.
  EXPECT_EQ(CountOf("REST " + std::to_string(kept)), 1u);
  EXPECT_EQ(CountOf("RETR Halvenor.exe"), 2u);
  const std::string client = std::string(kProduct) + "Halvenor.exe";
  EXPECT_TRUE(ReadLocal(client) == next);
  EXPECT_EQ(fs.LocalDosStamp(client), DosStamp(2023, 1, 1, 10, 0, 0));
  EXPECT_NE(Log().find("Halvenor.exe: 600000 bytes in"), std::string::npos) << Log();
  ExpectNoPartFiles();
}
#endif

}  // namespace
}  // namespace tolvane::testing
