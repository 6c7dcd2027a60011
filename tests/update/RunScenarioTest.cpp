// Whole update runs, from the window's creation to the launch of the next
// program, against an FTP server: the in-memory one, and (where the product's
// FTP clients and a server can run) a real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>

#include "app/CopyMode.h"
#include "fsutil/FileHelpers.h"

#include "tests/update/RunScenarioFixture.h"
#include "update/HandOff.h"
#include "update/Places.h"
#include "update/ReleaseCommit.h"
#include "update/ReleaseJournal.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseState.h"
#include "update/VersionFile.h"

namespace tolvane::testing {
namespace {

using update::kNoServerMessage;

TYPED_TEST_SUITE(RunScenario, Backends, BackendNames);

// --- Runs that reach the interpretation ---------------------------------------

TYPED_TEST(RunScenario, UpToDateInstallationQueuesNothingAndLaunchesTheMainClient) {
  // The fixture's base depends on the type parameter, so inherited members are found only through
  // this-> here and in the other typed tests.
  this->ServeRelease();
  this->InstallRelease();
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_TRUE(this->window->run().queue().empty());
  EXPECT_TRUE(this->window->run().pendingLines().Empty());
  // One login: the session went on where the probe logged in.
  EXPECT_EQ(this->server().Logins(), 1u);
  // Only the list was fetched; the customer folder has nothing.
  EXPECT_EQ(this->CountStartingWith("RETR "), 1u);
  // The exact command shows that the one download counted above was the list, asked for by its
  // bare name after the folder was entered.
  EXPECT_EQ(this->CountOf("RETR UpGradeList.Txt"), 1u);
  EXPECT_EQ(this->window->run().serverFolder(), "/Tessaline");
  // InstallRelease wrote no Vossik.exe, so its presence with the client's content proves that the
  // hand-off copied Halvenor.exe even though nothing was updated.
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe"), kClient.content);
  // The local list goes when the window closes.
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_FALSE(this->host.animating);
  // The list's eight lines. Over FTP the missing customer folder is never entered;
  // a web server has no folders, and the folder's files are asked for one by one.
  if (this->server().EntersFolders()) EXPECT_EQ(this->host.paints.back().maxValue, 8);
}

TYPED_TEST(RunScenario, StaleFilesAreFetchedStampedAndVerified) {
  this->ServeRelease();
  // Differs from the row in both size and stamp. The readme and the table are not installed at
  // all, so one run covers a stale file and two absent ones.
  this->WriteLocal(std::string(kProduct) + kClient.name, "MZ main client 1.0",
                   DosStamp(2022, 1, 1, 10, 0, 0));
  this->Run();

  this->ExpectMainClientLaunched();
  for (const Listed* f : {&kClient, &kReadme}) {
    const std::string path = std::string(kProduct) + f->name;
    EXPECT_EQ(this->ReadLocal(path), f->content) << f->name;
    // The stamp has to be the row's and not the time of the download. Without it the second run
    // below would find the sizes equal but the times different, and fetch the files again.
    EXPECT_EQ(this->fs.LocalDosStamp(path), f->Stamp()) << f->name;
  }
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + "data\\" + kTable.name), kTable.content);
  EXPECT_TRUE(this->window->run().queue().empty());
  EXPECT_EQ(this->host.captions.front(), "Update...");
  // The fresh main client is the one launched.
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe"), kClient.content);
  this->ExpectNoPartFiles();

  // A second run finds everything current.
  this->shell.launches.clear();
  // The host is renewed before the backend, which is constructed with it. The disk stays as the
  // first run left it; serving the same release again is what makes the second run a check of that
  // state.
  this->host = FakeWindowHost();
  this->backend_ = std::make_unique<TypeParam>(this->host);
  this->ServeRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  // One RETR is the list itself, so none of the three files was fetched again.
  EXPECT_EQ(this->CountStartingWith("RETR "), 1u);
}

TYPED_TEST(RunScenario, QueueChangesFolderOncePerChangeOfServerPath) {
  // The extra rows go back to the bin folder on the server but to a new help folder locally, so
  // server and local folders change independently of each other. The queue then holds client and
  // readme from bin, the table from data, and the help file from bin again.
  this->ServeRelease(std::string("SPATH /Tessaline/bin\r\n") +
                     "MKDIR C:\\Ombrix\\Tessaline\\help\\\r\n" +
                     "CPATH C:\\Ombrix\\Tessaline\\help\\\r\n" + kHelp.Line() + "\r\n");
  this->server().AddFile("/Tessaline/bin/" + kHelp.name, kHelp.content);
  this->Run();

  this->ExpectMainClientLaunched();
  // The customer folder is looked for under the last folder the queue entered.
  EXPECT_EQ(this->window->run().serverFolder(), "/Tessaline/bin/");
  if (this->server().EntersFolders()) {
    // Four rows need three folder changes: bin, data, bin. The readme follows the client without a
    // change, so a run that entered the folder for each row would show three CWDs to bin instead
    // of two.
    EXPECT_EQ(this->CountOf("CWD /Tessaline/bin/"), 2u);
    EXPECT_EQ(this->CountOf("CWD /Tessaline/data/"), 1u);
    EXPECT_EQ(this->CountOf("CWD /Tessaline"), 1u);
    // The double slash comes from joining: the folder "/Tessaline/bin/" keeps its trailing slash
    // and "/CompanyCode/C001" is added with its own leading one. The web paths below have a single
    // slash there.
    EXPECT_EQ(this->CountOf("CWD /Tessaline/bin//CompanyCode/C001"), 1u);
  } else {
    // Each file is asked for below the folder its SPATH named.
    const std::vector<std::string> paths = this->server().Paths();
    // The last element is spelled as std::string because a braced list in a range-for needs one
    // common element type; the others are already strings through the concatenation.
    for (const std::string& path :
         {"/Tessaline/bin/" + kClient.name, "/Tessaline/data/" + kTable.name,
          "/Tessaline/bin/" + kHelp.name,
          std::string("/Tessaline/bin/CompanyCode/C001/vercheck.txt")}) {
      EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
  }
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\help\\" + kHelp.name), kHelp.content);
}

// Covers the commands that work on local folders, with lines ended by LF alone and one command in
// lower case. No row brings a main client, so it has to be installed beforehand for the hand-off
// to succeed.
TYPED_TEST(RunScenario, ListCreatesFoldersAndDeletesByMask) {
  this->WriteLocal("C:\\Ombrix\\Tessaline\\cache\\a.tmp", "a");
  this->WriteLocal("C:\\Ombrix\\Tessaline\\cache\\b.tmp", "b");
  this->WriteLocal("C:\\Ombrix\\Tessaline\\cache\\keep.txt", "k");
  this->InstallMainClient();
  this->server().AddFile(kList,
                         "MKDIR C:\\Ombrix\\Tessaline\\logs\\old\\\n"
                         "mkdir C:\\Ombrix\\Tessaline\\skins\\blue\n"
                         "DFILE C:\\Ombrix\\Tessaline\\cache\\*.tmp\n");
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_TRUE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\logs\\old"));
  EXPECT_TRUE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\skins"));
  // The second MKDIR has no trailing backslash, so its last part is taken as a name and not as a
  // folder: skins is made and skins\blue is not. The first one ends in a backslash and gets its
  // whole path, logs\old.
  EXPECT_FALSE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\skins\\blue"));
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\a.tmp"));
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\b.tmp"));
  EXPECT_TRUE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\keep.txt"));
}

// --- Early ends: each goes to the hand-off -------------------------------------

enum class EarlyEnd { kNoServer, kLoginRefused, kNoProductFolder, kNoList, kEmptyList, kBlankList };

// Arranges the server so that the run ends at one particular step. The order of the cases follows
// the run: no connection, no login, no product folder, no list, a list of zero bytes, and a list
// whose lines give nothing to do.
void SetUpEarlyEnd(Backend& server, EarlyEnd end) {
  switch (end) {
    case EarlyEnd::kNoServer:
      server.Unreachable();
      break;
    case EarlyEnd::kLoginRefused:
      server.RefuseLogin();
      break;
    case EarlyEnd::kNoProductFolder:
      // Some other folder is added so that the login works and the server has content, and only
      // the product folder is absent.
      server.AddFolder("/Other");
      break;
    case EarlyEnd::kNoList:
      server.AddFolder("/Tessaline");
      break;
    case EarlyEnd::kEmptyList:
      server.AddFile(kList, "");
      break;
    case EarlyEnd::kBlankList:
      // Unlike the empty list this one has lines to interpret, so it covers a run that reaches the
      // interpreter and still comes out with an empty queue.
      server.AddFile(kList, "REM nothing to do\r\n\r\n");
      break;
  }
}

TYPED_TEST(RunScenario, EveryEarlyFailureGoesToTheHandOff) {
  for (EarlyEnd end : {EarlyEnd::kNoServer, EarlyEnd::kLoginRefused, EarlyEnd::kNoProductFolder,
                       EarlyEnd::kNoList, EarlyEnd::kEmptyList, EarlyEnd::kBlankList}) {
    // The trace shows the number of the enumerator, from 0 for kNoServer to 5 for kBlankList.
    SCOPED_TRACE(static_cast<int>(end));
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    this->InstallMainClient();
    SetUpEarlyEnd(this->server(), end);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_TRUE(this->window->run().queue().empty());
    EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
    // At most one login, since the count may be 0 when the server is unreachable or refuses. A
    // second one would mean that the session had logged in again after the probe.
    EXPECT_LE(this->server().Logins(), 1u);
    // A web server has no folder to enter: without the product folder the list is
    // asked for and missing.
    const bool noFolderToEnter =
        end == EarlyEnd::kNoProductFolder && this->server().EntersFolders();
    // Over FTP the first three cases expect 0 downloads and the last three expect 1, the attempt
    // at the list. Over the web the case without a product folder moves to the second group,
    // because the list is requested without entering anything.
    EXPECT_EQ(
        this->CountStartingWith("RETR "),
        end == EarlyEnd::kNoServer || end == EarlyEnd::kLoginRefused || noFolderToEnter ? 0u : 1u);
  }
}

TYPED_TEST(RunScenario, HostComesFromTheOnlyArgumentElseFromTheSettings) {
  // With two arguments the stored FtpIP is taken, where nothing answers.
  this->InstallMainClient();
  this->ServeRelease();
  // A second argument is enough to make the run ignore the first, even though that one is the
  // right address.
  this->RunWith({this->server().Address(), "second"});
  this->ExpectMainClientLaunched();
  // The arguments name the FTP server only: a web server comes from UpdateUrl.
  EXPECT_EQ(this->server().Commands().empty(), this->server().EntersFolders());
}

// --- Errors the run does not catch ---------------------------------------------

// A field of a list row that cannot be read stops the run with the error box and
// no hand-off, at whichever step reads it first; what is left depends on that step.
TYPED_TEST(RunScenario, UnreadableFieldOfARowShowsTheErrorBoxWithoutHandOff) {
  struct Case {
    const char* what;
    std::function<void()> setUp;  // the list, the server's files and the local ones
    const char* error;
    std::function<void()> expectLeft;
  };
  // The lambdas reach the server through this at the time they are called. That matters because
  // the loop replaces the backend after the table is built: a reference to the server taken here
  // would point to one already destroyed.
  const Case cases[] = {
      {"a date of a present file, read by the interpreter",
       [this] {
         this->WriteLocal("C:\\Ombrix\\Tessaline\\a.txt", "aaa");
         this->server().AddFile(kList,
                                "CPATH C:\\Ombrix\\Tessaline\n"
                                "FILE missing.txt 3 2023/01/01 10:00:00\n"
                                "FILE a.txt 3 2023/01/01 10:00:00\n"
                                "FILE b.txt 3 2023-01-01 10:00:00\n");
       },
       "'2023/01/01' is not a valid date",
       [this] {
         EXPECT_TRUE(this->host.messages.empty());
         EXPECT_FALSE(this->host.terminated);
         // The failing line is still first; the row queued before it stays.
         ASSERT_EQ(this->window->run().pendingLines().Size(), 2u);
         EXPECT_EQ(this->window->run().pendingLines().Front(), "FILE a.txt 3 2023/01/01 10:00:00");
         ASSERT_EQ(this->window->run().queue().size(), 1u);
         EXPECT_EQ(this->window->run().queue()[0].name, "missing.txt");
         // The one download is the list. The queued missing.txt was not requested, because the
         // error came before the queue was started.
         EXPECT_EQ(this->CountStartingWith("RETR "), 1u);
       }},
      {"a size, read before the row's download",
       [this] {
         this->server().AddFile("/Tessaline/bin/a.txt", "aaa");
         this->server().AddFile("/Tessaline/bin/b.txt", "bbb");
         this->server().AddFile(kList,
                                "SPATH /Tessaline/bin\n"
                                "CPATH C:\\Ombrix\\Tessaline\n"
                                "FILE a.txt 3 2023-01-01 10:00:00\n"
                                "FILE b.txt 3x 2023-01-01 10:00:00\n");
       },
       "'3x' is not a valid integer value",
       [this] {
         EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\a.txt"), "aaa");
         EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\b.txt"));
         EXPECT_EQ(this->CountOf("RETR b.txt"), 0u);
         ASSERT_EQ(this->window->run().queue().size(), 1u);
         EXPECT_EQ(this->window->run().queue()[0].name, "b.txt");
       }},
      // The local file is missing, so the interpreter read no field; the queue meets
      // the time when it checks the download.
      {"a time, met at the download's check",
       [this] {
         this->server().AddFile("/Tessaline/bin/a.txt", "aaa");
         this->server().AddFile(kList,
                                "SPATH /Tessaline/bin\n"
                                "CPATH C:\\Ombrix\\Tessaline\n"
                                "FILE a.txt 3 2023-01-01 25:00:00\n");
       },
       "'25:00:00' is not a valid time",
       [this] {
         // The three bytes arrive, but the time is read before the file takes its final name, so
         // neither the target nor a part file may be left.
         EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\a.txt"));
         EXPECT_EQ(this->window->run().queue().size(), 1u);
         this->ExpectNoPartFiles();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh window, server and product folder.
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    // Files from the case before would change the step that meets the bad field: an a.txt already
    // on disk makes the interpreter read the row's date and time instead of the queue.
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->InstallMainClient();
    c.setUp();
    this->Run();

    ASSERT_EQ(this->host.errors.size(), 1u);
    EXPECT_EQ(this->host.errors[0], c.error);
    EXPECT_TRUE(this->shell.launches.empty());
    // The window stays open with the error box shown, in contrast to the early failures above,
    // which close it and launch the main client.
    EXPECT_EQ(this->host.closes, 0);
    c.expectLeft();
  }
}

// --- Downloads that fail never cost the installed file --------------------------

TYPED_TEST(RunScenario, ServerFileOfAnotherLengthKeepsTheInstalledFile) {
  // Covers both directions of a wrong length. The list says 10 bytes for two files; the server
  // holds 25 for readme.txt and 5 for notes.txt. The third row is right, with 8 bytes, and shows
  // that the queue goes on after the two refusals.
  const std::string installed = "installed readme, old";
  this->InstallMainClient();
  this->WriteLocal("C:\\Ombrix\\Tessaline\\readme.txt", installed, DosStamp(2020, 1, 1, 0, 0, 0));
  this->WriteLocal("C:\\Ombrix\\Tessaline\\notes.txt", "short old", DosStamp(2020, 1, 1, 0, 0, 0));
  this->server().AddFile("/Tessaline/bin/readme.txt", "longer than the list says");
  this->server().AddFile("/Tessaline/bin/notes.txt", "short");
  this->server().AddFile("/Tessaline/bin/new.txt", "new file");
  this->server().AddFile(kList,
                         "SPATH /Tessaline/bin\n"
                         "CPATH C:\\Ombrix\\Tessaline\n"
                         "FILE readme.txt 10 2023-01-01 10:00:00\n"
                         "FILE notes.txt 10 2023-01-01 10:00:00\n"
                         "FILE new.txt 8 2023-01-01 10:00:00\n");
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\readme.txt"), installed);
  // The old stamp has to survive too. If the row's stamp were put on the kept file, it would carry
  // the date of a version it is not.
  EXPECT_EQ(this->fs.LocalDosStamp("C:\\Ombrix\\Tessaline\\readme.txt"),
            DosStamp(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\notes.txt"), "short old");
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\new.txt"), "new file");
  this->ExpectNoPartFiles();
}

// The failing row stands first, so the second file can only arrive if a refused download does not
// end the queue.
TYPED_TEST(RunScenario, MissingServerFileLeavesNothingAndTheNextRowIsWorked) {
  this->InstallMainClient();
  this->server().AddFile("/Tessaline/bin/there.txt", "here");
  this->server().AddFile(kList,
                         "SPATH /Tessaline/bin\n"
                         "CPATH C:\\Ombrix\\Tessaline\n"
                         "FILE gone.txt 4 2023-01-01 10:00:00\n"
                         "FILE there.txt 4 2023-01-01 10:00:00\n");
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\gone.txt"));
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\there.txt"), "here");
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, BrokenDownloadOfTheMainClientKeepsTheInstalledOneAndLaunchesIt) {
  const std::string installed(100000, 'i');
  const std::string next(300000, 'n');
  this->InstallMainClient(installed);
  this->server().AddFile("/Tessaline/bin/Halvenor.exe", next);
  this->server().AddFile("/Tessaline/bin/later.txt", "later");
  this->server().BreakAfter("/Tessaline/bin/Halvenor.exe", 70000);
  this->server().AddFile(kList,
                         "SPATH /Tessaline/bin\n"
                         "CPATH C:\\Ombrix\\Tessaline\n"
                         "FILE Halvenor.exe 300000 2023-01-01 10:00:00\n"
                         "FILE later.txt 5 2023-01-01 10:00:00\n");
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe"), installed);
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe"), installed);
  // The connection went with the transfer: the later row was never fetched.
  EXPECT_LE(this->window->run().queue().size(), 1u);
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\later.txt"));
  // What arrived is kept, never at the target's name, for the next run to go on from.
  const std::string part = update::PartFileOf("C:\\Ombrix\\Tessaline\\Halvenor.exe");
  const std::optional<std::string> kept = this->ReadLocal(part);
  ASSERT_TRUE(kept.has_value());
  EXPECT_GT(kept->size(), 0u);
  EXPECT_TRUE(next.compare(0, kept->size(), *kept) == 0 && kept->size() <= 70000u);
  EXPECT_TRUE(this->LocalExists(update::PartRecordOf(part)));
}

#if TOLVANE_WEB_RUN_TESTS
// A web server that sends a byte now and then, each well within the idle bounds
// (libcurl's one byte a second, the session's waits): the transfer is given up at
// its own end, 30 s for a file this small, and the run hands off. The whole file
// takes 50 s, within every idle bound too: a run that waited for it would install
// it.
using WebRunScenario = RunScenario<HttpsBackend>;

TEST_F(WebRunScenario, ATrickledDownloadIsGivenUpAtItsTransfersEnd) {
  const std::string installed = "MZ main client 1.0";
  const std::string next = Sequence(2000, 3);
  InstallMainClient(installed);
  server().AddFile("/Tessaline/bin/Halvenor.exe", next);
  server().AddFile(kList,
                   "SPATH /Tessaline/bin\n"
                   "CPATH C:\\Ombrix\\Tessaline\n"
                   "FILE Halvenor.exe 2000 2023-01-01 10:00:00\n");
  static_cast<HttpsBackend&>(server()).Trickle("/Tessaline/bin/Halvenor.exe",
                                               std::chrono::milliseconds(25));
  Run();

  ExpectMainClientLaunched();
  EXPECT_TRUE(ReadLocal("C:\\Ombrix\\Tessaline\\Halvenor.exe") == installed);
  EXPECT_TRUE(ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe") == installed);
  EXPECT_EQ(CountOf("RETR Halvenor.exe"), 1u);
  const std::string log = ReadLocal(update::kRunLog).value_or("");
  EXPECT_NE(log.find("kept the installed file (no answer: the request was given up)"),
            std::string::npos)
      << log;
  // What trickled in is kept as a cut transfer's beginning, never at the target's name.
  const std::optional<std::string> kept =
      ReadLocal(update::PartFileOf("C:\\Ombrix\\Tessaline\\Halvenor.exe"));
  if (kept) {
    EXPECT_TRUE(kept->size() < next.size() && next.compare(0, kept->size(), *kept) == 0);
  }
}
#endif

TYPED_TEST(RunScenario, ConnectionDroppedMidQueueLeavesTheRestAndHandsOff) {
  this->InstallMainClient();
  this->server().AddFile("/Tessaline/bin/one.txt", "one");
  this->server().AddFile("/Tessaline/bin/two.txt", "two");
  this->server().AddFile("/Tessaline/bin/three.txt", "three");
  // The connection ends after a complete file, not inside one, so one.txt must be installed
  // normally and there is no half transfer to clean up.
  this->server().DropAfter("/Tessaline/bin/one.txt");
  this->server().AddFile(kList,
                         "SPATH /Tessaline/bin\n"
                         "CPATH C:\\Ombrix\\Tessaline\n"
                         "FILE one.txt 3 2023-01-01 10:00:00\n"
                         "FILE two.txt 3 2023-01-01 10:00:00\n"
                         "FILE three.txt 5 2023-01-01 10:00:00\n");
  this->Run();

  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\one.txt"), "one");
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\three.txt"));
  EXPECT_FALSE(this->window->run().queue().empty());
  // Which rows remain besides the last is left open: the row that first meets the dead connection
  // may already have been taken off. The last row was not reached in either case.
  EXPECT_EQ(this->window->run().queue().back().name, "three.txt");
  EXPECT_EQ(this->CountOf("RETR three.txt"), 0u);
  this->ExpectNoPartFiles();
}

// --- The window closed by the user in the middle of the run ---------------------

TYPED_TEST(RunScenario, WindowClosedDuringTheListFetchStillHandsOff) {
  this->InstallMainClient();
  // The long comment-like line makes the list large enough for the throttled transfer to be still
  // going on when messages are processed. Its CPATH would show if the interrupted list were
  // interpreted.
  this->server().AddFile(kList, "CPATH C:\\x\n" + std::string(300000, '#') + "\n");
  this->server().Throttle(100000);
  bool closed = false;
  this->host.onProcessMessages = [this, &closed] {
    // The handler can be called before the window exists, hence the null check, and many times
    // during the transfer, hence the flag that limits it to one close. It closes only while a
    // transfer runs, which is the moment under test.
    if (!closed && this->window && this->window->transferring()) {
      closed = true;
      this->host.Close();
    }
  };
  this->Run();

  // Without this check the test would pass even if the transfer ended before the handler ever saw
  // it.
  EXPECT_TRUE(closed);
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->host.closes, 2);  // the user's close, then the run's own
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_FALSE(this->window->transferring());
}

// --- Launch outcomes ----------------------------------------------------------

TYPED_TEST(RunScenario, NoMainClientShowsTheMessage) {
  this->ServeRelease();
  // No main client is installed and the one on the server breaks after 10 bytes, so there is no
  // program from either source to launch.
  this->server().BreakAfter("/Tessaline/bin/Halvenor.exe", 10);
  this->Run();

  EXPECT_TRUE(this->shell.launches.empty());
  ASSERT_EQ(this->host.messages.size(), 1u);
  EXPECT_EQ(this->host.messages[0], std::string(kNoServerMessage));
  // The comparison above uses the product's own constant and would follow any edit of the text.
  // The fixed length makes most such edits show up here.
  EXPECT_EQ(this->host.messages[0].size(), 48u);
  EXPECT_EQ(this->host.closes, 1);
}

TYPED_TEST(RunScenario, AnOldLaunchedCopyIsReplacedByAFreshOne) {
  this->InstallMainClient("fresh");
  this->WriteLocal("C:\\Ombrix\\Tessaline\\Vossik.exe", "stale copy");
  this->server().Unreachable();
  // Deleted at creation; made anew at the hand-off.
  this->Run();
  this->ExpectMainClientLaunched();
  // The content is that of Halvenor.exe and not of the old copy, so the file was made anew
  // although no update took place.
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe"), "fresh");
}

TYPED_TEST(RunScenario, ALeftoverNextBuildIsNeverStartedWhenThisRunDidNotFetchIt) {
  this->InstallMainClient();
  this->WriteLocal("C:\\Work\\Quendro.exe", "old next build");
  this->server().Unreachable();
  this->Run();
  this->ExpectMainClientLaunched();
  // The old next build is removed and not merely passed over, although the server could not be
  // reached.
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
}

// --- The customer folder ---------------------------------------------------------

TYPED_TEST(RunScenario, StopFlagComesFromANonEmptyStopCheckFile) {
  for (const std::string content : {"", "x"}) {
    SCOPED_TRACE(content);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    this->InstallMainClient();
    // The empty list keeps the run in /Tessaline, so the customer folder is found at kCustomer.
    // Several of the following tests rely on this.
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "StopCheck.txt", content);
    this->Run();
    this->ExpectMainClientLaunched(!content.empty());
    // The flag is decided by the size alone: 0 bytes means not set, 1 byte means set. The file
    // itself is not downloaded.
    EXPECT_EQ(this->CountOf("SIZE StopCheck.txt"), 1u);
    EXPECT_EQ(this->CountOf("RETR StopCheck.txt"), 0u);
  }
}

TYPED_TEST(RunScenario, NewerVersionFetchesTheNextBuildAndStartsItInCopyMode) {
  struct Case {
    std::string offered;
    bool newer;
  } const cases[] = {
      {"1.4", true},  {"2", true},    {"1.3.1", true}, {"1.3 ", true},
      {"1.3", false}, {"1.2", false}, {"1.10", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("offered " + c.offered);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->trust.checked.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    this->InstallMainClient();
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "vercheck.txt",
                           "Product=9\r\ntolvane=" + c.offered + "\r\n");
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", "MZ next build");
    this->Run();

    EXPECT_TRUE(this->host.errors.empty());
    EXPECT_FALSE(this->LocalExists("C:\\Work\\vercheck.txt"));
    ASSERT_EQ(this->shell.launches.size(), 1u);
    if (c.newer) {
      EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
      EXPECT_EQ(this->shell.launches[0].parameters, "copy");
      EXPECT_EQ(this->shell.launches[0].workingFolder, "C:\\Work");
      EXPECT_EQ(this->ReadLocal("C:\\Work\\Quendro.exe"), "MZ next build");
      // The signature check has to see the file at the place it is started from, and once only.
      EXPECT_EQ(this->trust.checked, std::vector<std::string>{"C:\\Work\\Quendro.exe"});
      // The caption goes back to "Update..." when something is fetched again; without a newer
      // version it stays at "Update Checking...".
      EXPECT_EQ(this->host.captions.back(), "Update...");
    } else {
      EXPECT_EQ(this->shell.launches[0].file, "Vossik.exe");
      EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 0u);
      EXPECT_EQ(this->host.captions.back(), "Update Checking...");
    }
  }
}

// The copy mode replaces the working folder's Tolvane.exe. Started from a shortcut
// whose working folder is elsewhere, the program that runs is another file: the
// log names both when a self-update is offered, and the run goes on as before.
TYPED_TEST(RunScenario, TheLogSaysWhenTheRunningProgramIsNotTheOneTheCopyModeReplaces) {
  struct Case {
    const char* running;
    const char* offered;
    bool told;
  } const cases[] = {
      {"C:\\Users\\Public\\Desktop\\Tolvane.exe", "1.4", true},
      {"C:\\Work\\Tolvane.exe", "1.4", false},
      {"c:\\work\\.\\TOLVANE.EXE", "1.4", false},                 // the same file, spelt otherwise
      {"C:\\Users\\Public\\Desktop\\Tolvane.exe", "1.3", false},  // nothing offered
      {"", "1.4", false},                                         // the system could not say
  };
  const std::string line =
      "this program runs as C:\\Users\\Public\\Desktop\\Tolvane.exe, but the copy mode "
      "replaces C:\\Work\\Tolvane.exe in the working folder";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.running) + " offered " + c.offered);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    this->trust.runningProgram = c.running;
    std::filesystem::remove(this->Host(update::kRunLog));
    this->InstallMainClient();
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "vercheck.txt",
                           std::string("Tolvane=") + c.offered + "\r\n");
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", "MZ next build");
    this->Run();
    const std::string log = this->ReadLocal(update::kRunLog).value_or("");
    EXPECT_EQ(log.find(line) != std::string::npos, c.told) << log;
    EXPECT_EQ(log.find("this program runs as") != std::string::npos, c.told) << log;
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file,
              std::string(c.offered) == "1.4" ? "Quendro.exe" : "Vossik.exe");
  }
}

TYPED_TEST(RunScenario, RefusedOrMissingNextBuildLaunchesTheMainClient) {
  for (const bool onServer : {true, false}) {
    SCOPED_TRACE(onServer);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    // With the build on the server the download succeeds and the trust check refuses it. In the
    // second pass there is nothing to fetch. Both must also remove the file left by an earlier
    // run.
    this->trust.accept = false;
    this->InstallMainClient();
    this->WriteLocal("C:\\Work\\Quendro.exe", "left by an earlier run");
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "vercheck.txt", "Tolvane=1.4\r\n");
    if (onServer) this->server().AddFile(std::string(kCustomer) + "Quendro.exe", "MZ unsigned");
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  }
}

TYPED_TEST(RunScenario, BrokenNextBuildDownloadLeavesNone) {
  this->InstallMainClient();
  this->server().AddFile(kList, "");
  this->server().AddFile(std::string(kCustomer) + "vercheck.txt", "Tolvane=1.4\r\n");
  this->server().AddFile(std::string(kCustomer) + "Quendro.exe", std::string(200000, 'q'));
  this->server().BreakAfter(std::string(kCustomer) + "Quendro.exe", 70000);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  // A broken next build leaves no part file to resume, in contrast to a broken file of the queue.
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, TruncatedNextBuildIsNeitherKeptNorStarted) {
  // The server announces the whole size, sends 10 bytes and reports the transfer
  // as complete: a short build must never take the updater's place.
  this->InstallMainClient();
  this->server().AddFile(kList, "");
  this->server().AddFile(std::string(kCustomer) + "vercheck.txt", "Tolvane=1.4\r\n");
  this->server().AddFile(std::string(kCustomer) + "Quendro.exe", std::string(1000, 'q'));
  this->server().Truncate(std::string(kCustomer) + "Quendro.exe", 10);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  // The short file is dropped for its length before the signature check is asked, so the check
  // never sees 10 of 1000 bytes.
  EXPECT_TRUE(this->trust.checked.empty());
  this->ExpectNoPartFiles();
}

// A copy mode stopped before its rename (killed, a power cut) leaves the old
// updater, the whole next build and perhaps part of its copy. The next run takes
// that build again without fetching it while it is still the offered one: as long
// as the server says, and saying the offered version. The copy mode it starts
// then completes the update.
TYPED_TEST(RunScenario, AnUnfinishedSelfUpdateIsCompletedWithoutFetchingTheBuildAgain) {
  const std::string build = ProgramSaying(u"1.4");
  std::string saying15 = ProgramSaying(u"1.5");
  // The third case is meant to fail on the version alone. If the two programs differed in length,
  // the size check would reject it first and the version check would go untested.
  ASSERT_EQ(saying15.size(), build.size());
  const struct {
    const char* what;
    std::string leftover;
    bool fetched;
  } cases[] = {
      {"the offered build, whole", build, false},
      {"the first half of it", build.substr(0, build.size() / 2), true},
      {"as long, saying another version", saying15, true},
  };
  const std::string copy = update::PartFileOf("C:\\Work\\Tolvane.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    this->InstallMainClient();
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "vercheck.txt", "Tolvane=1.4\r\n");
    this->server().AddFile(std::string(kCustomer) + "Quendro.exe", build);
    this->WriteLocal("C:\\Work\\Tolvane.exe", "MZ the old build");
    this->WriteLocal("C:\\Work\\Quendro.exe", c.leftover);
    // The beginning of an interrupted copy to Tolvane.exe. The run that takes up the update must
    // clear it away, which is checked before the copy mode is played.
    this->WriteLocal(copy, build.substr(0, 100));
    this->Run();

    EXPECT_EQ(this->CountOf("RETR Quendro.exe"), c.fetched ? 1u : 0u);
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
    EXPECT_EQ(this->shell.launches[0].parameters, "copy");
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Quendro.exe"), build);
    EXPECT_FALSE(this->LocalExists(copy));

    this->shell.launches.clear();
    // The fake shell only records launches, so the program started as "Quendro.exe copy" is played
    // here by calling its copy mode on the same disk. It puts the build in place of Tolvane.exe
    // and starts it by its full path.
    app::RunCopyMode(this->fs, this->clock, this->shell, this->keys);
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Tolvane.exe"), build);
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file, "C:\\Work\\Tolvane.exe");
  }
}

// The new build's own run: the next build it was copied from goes after the login.
TYPED_TEST(RunScenario, TheNextBuildGoesOnceItIsTheRunningBuild) {
  // The fake then says that the next build on disk and the running program are the same. No
  // version file is served, so the deletion cannot come from an offer.
  this->trust.sameAsRunning = true;
  this->InstallMainClient();
  this->WriteLocal("C:\\Work\\Quendro.exe", "MZ this very build");
  this->server().AddFile(kList, "");
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  EXPECT_EQ(this->trust.comparedWithRunning, std::vector<std::string>{"C:\\Work\\Quendro.exe"});
  const std::string log = this->ReadLocal(update::kRunLog).value_or("");
  EXPECT_NE(log.find("Quendro.exe is this build, now in place: deleted"), std::string::npos) << log;
}

TYPED_TEST(RunScenario, TruncatedFileOfTheQueueKeepsTheInstalledOne) {
  this->InstallMainClient();
  this->ServeRelease();
  this->InstallRelease();
  // Only the readme is out of date, by size and stamp; the other files match the list. Its
  // download is the one cut to 3 bytes.
  this->WriteLocal(std::string(kProduct) + kReadme.name, "older readme");
  this->server().Truncate("/Tessaline/bin/" + kReadme.name, 3);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kReadme.name), "older readme");
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, BrokenLogoDownloadKeepsTheOldLogo) {
  this->InstallMainClient();
  // Dated six days before the fixed clock's 7 March 2024. A logo of the same day would not be
  // asked for, and the broken download would never happen.
  this->WriteLocal("C:\\Ombrix\\Tessaline\\mark.png", "old logo", DosStamp(2024, 3, 1, 8, 0, 0));
  this->server().AddFile(kList, "");
  this->server().AddFile(std::string(kCustomer) + "mark.png", std::string(200000, 'p'));
  this->server().BreakAfter(std::string(kCustomer) + "mark.png", 70000);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\mark.png"), "old logo");
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, LogoFilesFollowTheServerOncePerDay) {
  const std::string logos = "C:\\Ombrix\\Tessaline\\mark.";
  const std::uint32_t today = DosStamp(2024, 3, 7, 8, 0, 0);
  // The last two-second step of the day before. With the clock at 09:30 this logo is less than ten
  // hours old and still has to be fetched, so the calendar day counts and not the age.
  const std::uint32_t yesterday = DosStamp(2024, 3, 6, 23, 59, 58);
  struct Case {
    const char* what;
    std::vector<std::string> onServer;                         // kinds
    std::vector<std::pair<std::string, std::uint32_t>> local;  // kind, stamp
    std::vector<std::string> fetched;                          // kinds downloaded
    std::vector<std::string> remaining;                        // kinds left locally
  } const cases[] = {
      {"one kind, none local", {"jpg"}, {}, {"jpg"}, {"jpg"}},
      {"one kind, local from yesterday, another kind local",
       {"jpg"},
       {{"jpg", yesterday}, {"png", today}},
       {"jpg"},
       {"jpg"}},
      {"one kind dated today", {"jpg"}, {{"jpg", today}}, {}, {"jpg"}},
      {"two kinds: the later one stays", {"png", "gif"}, {}, {"png", "gif"}, {"gif"}},
      {"none on the server", {}, {{"bmp", yesterday}}, {}, {"bmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
    for (const char* kind : {"png", "jpg", "gif", "bmp", "ico"}) {
      // The cases share one disk, so every kind is removed first and a case starts with exactly
      // the files of its own table row.
      this->fs.DeleteFile(logos + kind);
    }
    this->InstallMainClient();
    this->server().AddFile(kList, "");
    for (const auto& kind : c.onServer) {
      this->server().AddFile(std::string(kCustomer) + "mark." + kind, "image " + kind);
    }
    for (const auto& [kind, stamp] : c.local) this->WriteLocal(logos + kind, "old", stamp);
    this->Run();

    this->ExpectMainClientLaunched();
    for (const char* kind : {"png", "jpg", "gif", "bmp", "ico"}) {
      SCOPED_TRACE(kind);
      const bool fetched = std::find(c.fetched.begin(), c.fetched.end(), kind) != c.fetched.end();
      const bool remains =
          std::find(c.remaining.begin(), c.remaining.end(), kind) != c.remaining.end();
      EXPECT_EQ(this->CountOf(std::string("RETR mark.") + kind), fetched ? 1u : 0u);
      EXPECT_EQ(this->LocalExists(logos + kind), remains);
    }
    // A logo dated today costs no request at all.
    if (std::string(c.what) == "one kind dated today") {
      EXPECT_EQ(this->CountOf("SIZE mark.jpg"), 0u);
    }
  }
}

// --- Bounds, refused paths and the log --------------------------------------------

TYPED_TEST(RunScenario, NetworkAndDevicePathsAreSkippedAndTheRestOfTheListRuns) {
  this->InstallMainClient();
  this->InstallRelease();
  this->WriteLocal(std::string(kProduct) + "old.tmp", "stale");
  this->server().AddFile("/Tessaline/bin/" + kHelp.name, kHelp.content);
  // Mixes refused and good lines. The help row comes twice: first under the refused CPATH, where
  // it must not fall into some other folder, then under a valid one. The good DFILE after the
  // refused lines shows that the list goes on.
  this->server().AddFile(kList,
                         "MKDIR \\\\evil.example\\share\\x\\\r\n"
                         "DFILE //evil.example/share/*.*\r\n"
                         "SPATH /Tessaline/bin\r\n"
                         "CPATH \\\\?\\C:\\Ombrix\\Tessaline\r\n" +
                             kHelp.Line() +
                             "\r\n"  // under the refused CPATH: skipped
                             "CPATH C:\\Ombrix\\Tessaline\r\n"
                             "FILE NUL 1 2023-01-01 1:00:00\r\n"
                             "DFILE C:\\Ombrix\\Tessaline\\*.tmp\r\n" +
                             kHelp.Line() + "\r\n");
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists(std::string(kProduct) + "old.tmp"));
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kHelp.name), kHelp.content);
  // Once, not twice: a run that ignored the refused CPATH but kept working its rows would ask for
  // the file twice or put it in the wrong place.
  EXPECT_EQ(this->CountOf("RETR " + kHelp.name), 1u);
  EXPECT_EQ(this->CountOf("RETR NUL"), 0u);
  const std::string log = this->ReadLocal("C:\\Ombrix\\Tessaline\\Tolvane.log").value_or("");
  EXPECT_NE(log.find("MKDIR \\\\evil.example\\share\\x\\ skipped"), std::string::npos) << log;
  EXPECT_NE(log.find("DFILE //evil.example/share/*.* skipped"), std::string::npos);
  EXPECT_NE(log.find("FILE C:\\Ombrix\\Tessaline\\NUL skipped: the device name NUL"),
            std::string::npos);
}

TYPED_TEST(RunScenario, ANextBuildThatIsTheRunningBuildIsNotStarted) {
  this->trust.sameAsRunning = true;
  this->InstallMainClient();
  this->server().AddFile(kList, "");
  // "1.3.0" is newer than "1.3" by text order, so the version check lets it through and the build
  // is fetched. The comparison with the running program is what stops it, and without it the
  // update would start again on each run.
  this->server().AddFile(std::string(kCustomer) + "vercheck.txt", "Tolvane=1.3.0\r\n");
  this->server().AddFile(std::string(kCustomer) + "Quendro.exe", "MZ the running build");
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists("C:\\Work\\Quendro.exe"));
  EXPECT_EQ(this->trust.comparedWithRunning.size(), 1u);
}

TYPED_TEST(RunScenario, OversizedListAndVersionFileAreRefused) {
  this->InstallMainClient();
  this->InstallRelease();
  // One byte past 64 MiB: not a list any server should send.
  std::string list = "MKDIR C:\\Ombrix\\Tessaline\\big\\\r\n";
  // 64 MiB plus one byte is 67108865. The MKDIR at the front is a valid command, so a list that
  // was accepted, even only in its first part, would leave the folder big behind.
  list.resize(64 * 1024 * 1024 + 1, '#');
  this->server().AddFile(kList, list);
  this->server().AddFile(std::string(kCustomer) + "vercheck.txt",
                         "Tolvane=1.4\r\n" + std::string(64 * 1024, '#'));
  this->server().AddFile(std::string(kCustomer) + "Quendro.exe", "MZ next");
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\big"));
  EXPECT_EQ(this->CountOf("RETR vercheck.txt"), 0u);
  EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 0u);
}

TYPED_TEST(RunScenario, APartFileLeftByAKilledRunGoesWhenItsFolderIsNextWorkedOn) {
  this->InstallMainClient();
  this->ServeRelease();
  const std::string stale = update::PartFileOf(std::string(kProduct) + kReadme.name);
  // Two leftovers: one under the present name for the readme's part file and one with the ending
  // an older build used. It has no record beside it, so it is not resumed. Fetching into this
  // folder must clear both.
  this->WriteLocal(stale, "half a download");
  this->WriteLocal(std::string(kProduct) + "old.tolvane-part", "from an older build");
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_FALSE(this->LocalExists(stale));
  EXPECT_FALSE(this->LocalExists(std::string(kProduct) + "old.tolvane-part"));
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, TheLogTellsWhatTheRunDidAndHoldsNoSecret) {
  const std::string settings = DefaultSettings() + "AdminPassword=adm1n-secret\r\n";
  this->InstallMainClient("MZ main client 1.0");
  this->ServeRelease();
  this->server().Truncate("/Tessaline/data/" + kTable.name, 3);
  // The last folder the queue entered holds the customer folder.
  this->server().AddFile("/Tessaline/data/CompanyCode/C001/vercheck.txt", "Tolvane=1.3\r\n");
  this->RunWith({this->server().Address()}, settings);
  ASSERT_EQ(this->shell.launches.size(), 1u);

  const std::string log = this->ReadLocal("C:\\Ombrix\\Tessaline\\Tolvane.log").value_or("");
  for (const char* expected :
       {"start: Tolvane 1.3, server ", "probe of ", "logged in at ",
        "list: ", "FILE C:\\Ombrix\\Tessaline\\Halvenor.exe queued", "3 files to fetch",
        "download /Tessaline/bin/Halvenor.exe to C:\\Ombrix\\Tessaline\\Halvenor.exe: 33 bytes",
        "installed", "3 bytes in ", "not installed, the file is still missing (3 of 12 bytes)",
        "customer folder /Tessaline/data//CompanyCode/C001 entered", "stop flag not set",
        "version file offers \"1.3\"", "started Vossik.exe ", " *** "}) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  for (const std::string secret : {"adm1n-secret", "sample-only", kTestPassphrase}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // Every line starts with the local date and time.
  EXPECT_EQ(log.rfind("2024-03-07 09:30:00.000 start:", 0), 0u) << log;
}

}  // namespace
}  // namespace tolvane::testing
