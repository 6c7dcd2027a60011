// Whole update runs, from the window's creation to the launch of the next
// program, against an FTP server: the in-memory one, and (where the product's
// FTP clients and a server can run) a real one.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <type_traits>

#include "app/CopyMode.h"
#include "fsutil/FileHelpers.h"

#include "tests/update/Backends.h"
#include "tests/update/RunFixture.h"
#include "update/HandOff.h"
#include "update/Places.h"
#include "update/ReleaseCommit.h"
#include "update/ReleaseJournal.h"
#include "update/ReleaseCheck.h"
#include "update/ReleaseState.h"
#include "update/SignedKind.h"
#include "update/VersionFile.h"
#if TOLVANE_WEB_RUN_TESTS
#include "tests/update/WebBackend.h"
#endif
#if TOLVANE_REAL_FTP_TESTS
#include "tests/update/PeImageBuilder.h"
#include "tests/update/ServerBackend.h"
#include "tests/update/TestSigner.h"
#endif

namespace tolvane::testing {
namespace {

using update::kNoServerMessage;

constexpr const char* kProduct = "C:\\Ombrix\\Tessaline\\";
constexpr const char* kList = "/Tessaline/UpGradeList.Txt";
constexpr const char* kCustomer = "/Tessaline/CompanyCode/C001/";

// A FILE line for content with the given local stamp, and that stamp.
struct Listed {
  std::string name;
  std::string content;
  int year, month, day, hour, minute, second;

  std::string Line() const {
    char text[160];
    std::snprintf(text, sizeof text, "FILE %s %zu %04d-%02d-%02d %d:%02d:%02d", name.c_str(),
                  content.size(), year, month, day, hour, minute, second);
    return text;
  }
  std::uint32_t Stamp() const { return DosStamp(year, month, day, hour, minute, second); }
};

const Listed kClient{"Halvenor.exe", "MZ main client 2.0, the new build", 2023, 11, 5, 14, 30, 10};
const Listed kReadme{"readme.txt", "read me", 2023, 11, 5, 14, 30, 12};
const Listed kTable{"table.dat", "tabular data", 2023, 11, 1, 9, 0, 0};
const Listed kHelp{"help.chm", "help pages", 2023, 10, 2, 8, 15, 44};

// A program whose version resource says `version`, as a next build is.
std::string ProgramSaying(const std::u16string& version) {
  PeImageOptions options;
  options.versionResource = Encode(ProgramVersionBlock(version));
  return BuildPeImage(options).bytes;
}

template <class B>
class RunScenario : public RunFixture {
 protected:
  RunScenario() : backend_(std::make_unique<B>(host)) {}

  void SetUp() override {
    if (!B::Available()) GTEST_SKIP() << "no server of this kind can run here";
  }

  Backend& server() { return *backend_; }

  // The release on the server: two folders of files and the list naming them.
  void ServeRelease(const std::string& extraLines = "") {
    server().AddFile("/Tessaline/bin/" + kClient.name, kClient.content);
    server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
    server().AddFile("/Tessaline/data/" + kTable.name, kTable.content);
    server().AddFile(kList, std::string("SPATH /Tessaline/bin\r\n") +
                                "CPATH C:\\Ombrix\\Tessaline\r\n" + kClient.Line() + "\r\n" +
                                kReadme.Line() + "\r\n" +
                                "SPATH /Tessaline/data/\r\n"
                                "MKDIR C:\\Ombrix\\Tessaline\\data\\\r\n"
                                "CPATH C:\\Ombrix\\Tessaline\\data\\\r\n" +
                                kTable.Line() + "\r\n" + extraLines);
  }

  // The installation as the release made it.
  void InstallRelease() {
    WriteLocal(std::string(kProduct) + kClient.name, kClient.content, kClient.Stamp());
    WriteLocal(std::string(kProduct) + kReadme.name, kReadme.content, kReadme.Stamp());
    WriteLocal(std::string(kProduct) + "data\\" + kTable.name, kTable.content, kTable.Stamp());
  }

  // Creates the window and runs it to its end, with the server's address as the
  // only argument.
  void Run() { RunWith({server().Address()}); }
  void RunWith(std::vector<std::string> arguments,
               const std::string& settings = DefaultSettings()) {
    server().Start();
    transports = server().Transports();
    MakeWindow(server().Session(), server().Probe(), std::move(arguments),
               settings + server().SettingsLines());
    host.Run();
  }

  // The run ended with the hand-off and the window's close.
  void ExpectMainClientLaunched(bool stopFlag = false) {
    EXPECT_TRUE(host.errors.empty()) << host.errors.front();
    ASSERT_EQ(shell.launches.size(), 1u);
    EXPECT_EQ(shell.launches[0].file, "Vossik.exe");
    EXPECT_EQ(shell.launches[0].parameters, ExpectedLine(stopFlag));
    EXPECT_EQ(shell.launches[0].workingFolder, "c:\\Ombrix\\Tessaline");
    EXPECT_EQ(shell.launches[0].owner, host.Handle());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_GE(host.closes, 1);
    EXPECT_TRUE(host.terminated);
  }

  std::size_t CountOf(const std::string& command) {
    const auto all = server().Commands();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), command));
  }
  std::size_t CountStartingWith(const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& c : server().Commands()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  // No part file is left anywhere in the product folder tree.
  void ExpectNoPartFiles() {
    for (const char* folder :
         {"C:\\Ombrix\\Tessaline\\*", "C:\\Ombrix\\Tessaline\\data\\*", "C:\\Work\\*"}) {
      fs.FindEach(folder, [](const platform::FindEntry& e) {
        EXPECT_NE(e.name.rfind(update::kPartPrefix, 0), 0u) << e.name;
        EXPECT_EQ(e.name.find(".tolvane-part"), std::string::npos) << e.name;
        return true;
      });
    }
  }

  std::unique_ptr<Backend> backend_;
};

#if TOLVANE_WEB_RUN_TESTS
// The same scenarios over a web server: https for every build, and plain http
// for the builds with release keys, the only ones that take it.
using Backends = ::testing::Types<HttpsBackend>;
using SignedBackends = ::testing::Types<HttpsBackend, PlainHttpBackend>;
#elif TOLVANE_REAL_FTP_TESTS
using Backends = ::testing::Types<InMemoryBackend, PyftpdlibBackend>;
using SignedBackends = Backends;
#else
using Backends = ::testing::Types<InMemoryBackend>;
using SignedBackends = Backends;
#endif

class BackendNames {
 public:
  template <class T>
  static std::string GetName(int) {
#if TOLVANE_WEB_RUN_TESTS
    return std::is_same_v<T, HttpsBackend> ? "Https" : "PlainHttp";
#else
    return std::is_same_v<T, InMemoryBackend> ? "InMemory" : "Pyftpdlib";
#endif
  }
};

TYPED_TEST_SUITE(RunScenario, Backends, BackendNames);

// --- Runs that reach the interpretation ---------------------------------------

TYPED_TEST(RunScenario, UpToDateInstallationQueuesNothingAndLaunchesTheMainClient) {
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
  EXPECT_EQ(this->CountOf("RETR UpGradeList.Txt"), 1u);
  EXPECT_EQ(this->window->run().serverFolder(), "/Tessaline");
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
  this->WriteLocal(std::string(kProduct) + kClient.name, "MZ main client 1.0",
                   DosStamp(2022, 1, 1, 10, 0, 0));
  this->Run();

  this->ExpectMainClientLaunched();
  for (const Listed* f : {&kClient, &kReadme}) {
    const std::string path = std::string(kProduct) + f->name;
    EXPECT_EQ(this->ReadLocal(path), f->content) << f->name;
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
  this->host = FakeWindowHost();
  this->backend_ = std::make_unique<TypeParam>(this->host);
  this->ServeRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->CountStartingWith("RETR "), 1u);
}

TYPED_TEST(RunScenario, QueueChangesFolderOncePerChangeOfServerPath) {
  this->ServeRelease(std::string("SPATH /Tessaline/bin\r\n") +
                     "MKDIR C:\\Ombrix\\Tessaline\\help\\\r\n" +
                     "CPATH C:\\Ombrix\\Tessaline\\help\\\r\n" + kHelp.Line() + "\r\n");
  this->server().AddFile("/Tessaline/bin/" + kHelp.name, kHelp.content);
  this->Run();

  this->ExpectMainClientLaunched();
  // The customer folder is looked for under the last folder the queue entered.
  EXPECT_EQ(this->window->run().serverFolder(), "/Tessaline/bin/");
  if (this->server().EntersFolders()) {
    EXPECT_EQ(this->CountOf("CWD /Tessaline/bin/"), 2u);
    EXPECT_EQ(this->CountOf("CWD /Tessaline/data/"), 1u);
    EXPECT_EQ(this->CountOf("CWD /Tessaline"), 1u);
    EXPECT_EQ(this->CountOf("CWD /Tessaline/bin//CompanyCode/C001"), 1u);
  } else {
    // Each file is asked for below the folder its SPATH named.
    const std::vector<std::string> paths = this->server().Paths();
    for (const std::string& path :
         {"/Tessaline/bin/" + kClient.name, "/Tessaline/data/" + kTable.name,
          "/Tessaline/bin/" + kHelp.name,
          std::string("/Tessaline/bin/CompanyCode/C001/vercheck.txt")}) {
      EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
  }
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\help\\" + kHelp.name), kHelp.content);
}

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
  EXPECT_FALSE(fsutil::DirectoryExists(this->fs, "C:\\Ombrix\\Tessaline\\skins\\blue"));
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\a.tmp"));
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\b.tmp"));
  EXPECT_TRUE(this->LocalExists("C:\\Ombrix\\Tessaline\\cache\\keep.txt"));
}

// --- Early ends: each goes to the hand-off -------------------------------------

enum class EarlyEnd { kNoServer, kLoginRefused, kNoProductFolder, kNoList, kEmptyList, kBlankList };

void SetUpEarlyEnd(Backend& server, EarlyEnd end) {
  switch (end) {
    case EarlyEnd::kNoServer:
      server.Unreachable();
      break;
    case EarlyEnd::kLoginRefused:
      server.RefuseLogin();
      break;
    case EarlyEnd::kNoProductFolder:
      server.AddFolder("/Other");
      break;
    case EarlyEnd::kNoList:
      server.AddFolder("/Tessaline");
      break;
    case EarlyEnd::kEmptyList:
      server.AddFile(kList, "");
      break;
    case EarlyEnd::kBlankList:
      server.AddFile(kList, "REM nothing to do\r\n\r\n");
      break;
  }
}

TYPED_TEST(RunScenario, EveryEarlyFailureGoesToTheHandOff) {
  for (EarlyEnd end : {EarlyEnd::kNoServer, EarlyEnd::kLoginRefused, EarlyEnd::kNoProductFolder,
                       EarlyEnd::kNoList, EarlyEnd::kEmptyList, EarlyEnd::kBlankList}) {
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
    EXPECT_LE(this->server().Logins(), 1u);
    // A web server has no folder to enter: without the product folder the list is
    // asked for and missing.
    const bool noFolderToEnter =
        end == EarlyEnd::kNoProductFolder && this->server().EntersFolders();
    EXPECT_EQ(
        this->CountStartingWith("RETR "),
        end == EarlyEnd::kNoServer || end == EarlyEnd::kLoginRefused || noFolderToEnter ? 0u : 1u);
  }
}

TYPED_TEST(RunScenario, HostComesFromTheOnlyArgumentElseFromTheSettings) {
  // With two arguments the stored FtpIP is taken, where nothing answers.
  this->InstallMainClient();
  this->ServeRelease();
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
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->InstallMainClient();
    c.setUp();
    this->Run();

    ASSERT_EQ(this->host.errors.size(), 1u);
    EXPECT_EQ(this->host.errors[0], c.error);
    EXPECT_TRUE(this->shell.launches.empty());
    EXPECT_EQ(this->host.closes, 0);
    c.expectLeft();
  }
}

// --- Downloads that fail never cost the installed file --------------------------

TYPED_TEST(RunScenario, ServerFileOfAnotherLengthKeepsTheInstalledFile) {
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
  EXPECT_EQ(this->fs.LocalDosStamp("C:\\Ombrix\\Tessaline\\readme.txt"),
            DosStamp(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\notes.txt"), "short old");
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\new.txt"), "new file");
  this->ExpectNoPartFiles();
}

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

// --- Broken downloads resumed ---------------------------------------------------

// A release whose main client is large and changes on every byte position.
std::string Sequence(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed) % 251);
  return bytes;
}

const std::string kLargeClientRow = "FILE Halvenor.exe 600000 2023-01-01 10:00:00\n";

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

// --- A release installs whole or not at all ----------------------------------

// A release (a list with a SERIAL line) that changes three files in two folders
// and deletes a fourth, against an installation of the release before it.
template <class B>
class WholeRelease : public RunScenario<B> {
 protected:
  static constexpr const char* kLegacy = "C:\\Ombrix\\Tessaline\\legacy.dll";
  static std::string Local(const Listed& file) {
    return std::string(kProduct) + (&file == &kTable ? "data\\" : "") + file.name;
  }

  void InstallOldRelease() {
    this->InstallMainClient("MZ main client 1.0");
    this->WriteLocal(Local(kReadme), "read me, 1.0", this->Stamp(2022, 1, 1, 8, 0, 0));
    this->WriteLocal(Local(kTable), "old table", this->Stamp(2022, 1, 1, 8, 0, 0));
    this->WriteLocal(kLegacy, "legacy library", this->Stamp(2022, 1, 1, 8, 0, 0));
  }
  // The installation, whole: "old", "new", or "mixed".
  std::string Which() {
    const auto client = this->ReadLocal(Local(kClient));
    const auto readme = this->ReadLocal(Local(kReadme));
    const auto table = this->ReadLocal(Local(kTable));
    const auto legacy = this->ReadLocal(kLegacy);
    if (client == "MZ main client 1.0" && readme == "read me, 1.0" && table == "old table" &&
        legacy == "legacy library") {
      return "old";
    }
    if (client == kClient.content && readme == kReadme.content && table == kTable.content &&
        !legacy) {
      return "new";
    }
    return "mixed";
  }
  // The release; without the table's file, its row names a file the server lacks.
  void ServeNewRelease(bool withTable = true) {
    this->ServeRelease("SERIAL 1\r\nDFILE " + std::string(kLegacy) + "\r\n");
    if (!withTable) {
      this->NextRun();
      this->server().AddFile("/Tessaline/bin/" + kClient.name, kClient.content);
      this->server().AddFile("/Tessaline/bin/" + kReadme.name, kReadme.content);
      this->server().AddFolder("/Tessaline/data");
      this->server().AddFile(kList, std::string("SERIAL 1\r\nSPATH /Tessaline/bin\r\n") +
                                        "CPATH C:\\Ombrix\\Tessaline\r\n" + kClient.Line() +
                                        "\r\n" + kReadme.Line() +
                                        "\r\nSPATH /Tessaline/data/\r\n"
                                        "MKDIR C:\\Ombrix\\Tessaline\\data\\\r\n"
                                        "CPATH C:\\Ombrix\\Tessaline\\data\\\r\n" +
                                        kTable.Line() + "\r\nDFILE " + kLegacy + "\r\n");
    }
  }
  void NextRun() {
    this->shell.launches.clear();
    this->host = FakeWindowHost();
    this->backend_ = std::make_unique<B>(this->host);
  }
  std::string Log() { return this->ReadLocal(update::kRunLog).value_or(""); }
  std::size_t Fetches(const Listed& file) { return this->CountOf("RETR " + file.name); }
};

TYPED_TEST_SUITE(WholeRelease, Backends, BackendNames);

TYPED_TEST(WholeRelease, ACompleteReleaseEndsAsFileByFileWouldAndLeavesNothingBehind) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->fs.LocalDosStamp(this->Local(kTable)), kTable.Stamp());
  EXPECT_TRUE(this->window->run().release());
  EXPECT_NE(this->Log().find("release committed: 3 files replaced, 1 deleted"), std::string::npos);
  EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
  this->ExpectNoPartFiles();
}

// Whatever stops a row before the commit, nothing of the release goes in, the main
// client starts on the old release, and the rows that arrived whole stay staged:
// the next run fetches only what is still missing, then commits.
TYPED_TEST(WholeRelease, ARowThatFailsLeavesTheOldReleaseWholeAndTheNextRunFetchesOnlyTheRest) {
  const std::string table = "/Tessaline/data/" + kTable.name;
  const struct {
    const char* what;
    std::function<void(Backend&, HashCountingFileSystem&)> fault;
    bool othersKept;  // the other rows' staged files wait for the next run
  } cases[] = {
      {"missing on the server", [](Backend&, HashCountingFileSystem&) {}, true},
      {"cut", [&](Backend& b, HashCountingFileSystem&) { b.BreakAfter(table, 3); }, true},
      {"short", [&](Backend& b, HashCountingFileSystem&) { b.Truncate(table, 3); }, true},
      {"of another length",
       [&](Backend& b, HashCountingFileSystem&) { b.AddFile(table, "tabular data, longer"); },
       true},
      {"no room for the release", [](Backend&, HashCountingFileSystem& fs) { fs.freeSpace = 20; },
       false},
      {"the disk fills up",
       [](Backend&, HashCountingFileSystem& fs) {
         fs.writeQuota = static_cast<std::int64_t>(kClient.content.size() + 3);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    this->NextRun();
    std::filesystem::remove_all(this->Host("C:\\Ombrix"));
    this->InstallOldRelease();
    this->ServeNewRelease(std::string(c.what) != "missing on the server");
    c.fault(this->server(), this->fs);
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->Which(), "old");
    EXPECT_NE(this->Log().find("release not "), std::string::npos);
    EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
    EXPECT_EQ(this->LocalExists(update::PartFileOf(this->Local(kClient))), c.othersKept);
    // The row the disk could not hold keeps no part file taking up its space.
    const bool diskFilled = this->fs.writeQuota.has_value();
    EXPECT_EQ(this->LocalExists(update::PartFileOf(this->Local(kReadme))),
              c.othersKept && !diskFilled);

    this->fs.freeSpace.reset();
    this->fs.writeQuota.reset();
    this->NextRun();
    this->ServeNewRelease();
    this->Run();
    this->ExpectMainClientLaunched();
    EXPECT_EQ(this->Which(), "new");
    EXPECT_EQ(this->Fetches(kClient), c.othersKept ? 0u : 1u);
    EXPECT_EQ(this->Fetches(kReadme), c.othersKept && !diskFilled ? 0u : 1u);
    EXPECT_EQ(this->Fetches(kTable), 1u);
    this->ExpectNoPartFiles();
    this->fs.DeleteFile(update::kRunLog);
  }
}

// A file another program holds open: no error box, the main client starts on the
// old release, the log names the file; once it is free the next run commits what
// it staged without fetching it again.
TYPED_TEST(WholeRelease, ABusyFileLeavesTheOldReleaseAndTheNextRunCommitsWithoutFetching) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->fs.busy = {this->Local(kReadme)};
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "old");
  EXPECT_NE(
      this->Log().find("release not committed: " + this->Local(kReadme) + " is busy (error 32)"),
      std::string::npos);
  ASSERT_TRUE(this->window->run().commit());
  EXPECT_EQ(this->window->run().commit()->result, update::CommitOutcome::Result::kRolledBack);

  this->fs.busy.clear();
  this->NextRun();
  this->ServeNewRelease();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->Fetches(kClient) + this->Fetches(kReadme) + this->Fetches(kTable), 0u);
  this->ExpectNoPartFiles();
}

// A run killed in the middle of its commit; the next start finds no server, yet
// finishes the commit before it starts the main client.
TYPED_TEST(WholeRelease, AStartWithNoServerFinishesACommitAKilledRunLeft) {
  this->InstallOldRelease();
  this->ServeNewRelease();
  this->fs.busy = {this->Local(kTable)};
  this->Run();  // everything staged, nothing committed
  ASSERT_EQ(this->Which(), "old");
  this->fs.busy.clear();

  // The same commit, stopped after the journal and two renames.
  update::ReleasePlan plan;
  for (const Listed* file : {&kClient, &kReadme, &kTable}) {
    plan.replacements.push_back({update::PartFileOf(this->Local(*file)), this->Local(*file)});
  }
  plan.deletions = {this->kLegacy};
  this->fs.changesLeft = 3;
  update::ReleaseCommit(this->fs, this->clock, nullptr).Commit(plan, std::nullopt);
  this->fs.changesLeft = -1;
  ASSERT_EQ(this->Which(), "mixed");

  this->NextRun();
  this->server().Unreachable();
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->Which(), "new");
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + "Vossik.exe"), kClient.content);
  EXPECT_NE(this->Log().find("interrupted commit completed"), std::string::npos);
  EXPECT_FALSE(this->LocalExists(update::kCommitJournal));
}

TYPED_TEST(RunScenario, ConnectionDroppedMidQueueLeavesTheRestAndHandsOff) {
  this->InstallMainClient();
  this->server().AddFile("/Tessaline/bin/one.txt", "one");
  this->server().AddFile("/Tessaline/bin/two.txt", "two");
  this->server().AddFile("/Tessaline/bin/three.txt", "three");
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
  EXPECT_EQ(this->window->run().queue().back().name, "three.txt");
  EXPECT_EQ(this->CountOf("RETR three.txt"), 0u);
  this->ExpectNoPartFiles();
}

// --- The window closed by the user in the middle of the run ---------------------

TYPED_TEST(RunScenario, WindowClosedDuringTheListFetchStillHandsOff) {
  this->InstallMainClient();
  this->server().AddFile(kList, "CPATH C:\\x\n" + std::string(300000, '#') + "\n");
  this->server().Throttle(100000);
  bool closed = false;
  this->host.onProcessMessages = [this, &closed] {
    if (!closed && this->window && this->window->transferring()) {
      closed = true;
      this->host.Close();
    }
  };
  this->Run();

  EXPECT_TRUE(closed);
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->host.closes, 2);  // the user's close, then the run's own
  EXPECT_FALSE(this->LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_FALSE(this->window->transferring());
}

// --- Launch outcomes ----------------------------------------------------------

TYPED_TEST(RunScenario, NoMainClientShowsTheMessage) {
  this->ServeRelease();
  this->server().BreakAfter("/Tessaline/bin/Halvenor.exe", 10);
  this->Run();

  EXPECT_TRUE(this->shell.launches.empty());
  ASSERT_EQ(this->host.messages.size(), 1u);
  EXPECT_EQ(this->host.messages[0], std::string(kNoServerMessage));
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
  EXPECT_EQ(this->ReadLocal("C:\\Ombrix\\Tessaline\\Vossik.exe"), "fresh");
}

TYPED_TEST(RunScenario, ALeftoverNextBuildIsNeverStartedWhenThisRunDidNotFetchIt) {
  this->InstallMainClient();
  this->WriteLocal("C:\\Work\\Quendro.exe", "old next build");
  this->server().Unreachable();
  this->Run();
  this->ExpectMainClientLaunched();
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
    this->server().AddFile(kList, "");
    this->server().AddFile(std::string(kCustomer) + "StopCheck.txt", content);
    this->Run();
    this->ExpectMainClientLaunched(!content.empty());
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
      EXPECT_EQ(this->trust.checked, std::vector<std::string>{"C:\\Work\\Quendro.exe"});
      EXPECT_EQ(this->host.captions.back(), "Update...");
    } else {
      EXPECT_EQ(this->shell.launches[0].file, "Vossik.exe");
      EXPECT_EQ(this->CountOf("RETR Quendro.exe"), 0u);
      EXPECT_EQ(this->host.captions.back(), "Update Checking...");
    }
  }
}

TYPED_TEST(RunScenario, RefusedOrMissingNextBuildLaunchesTheMainClient) {
  for (const bool onServer : {true, false}) {
    SCOPED_TRACE(onServer);
    this->host = FakeWindowHost();
    this->shell.launches.clear();
    this->backend_ = std::make_unique<TypeParam>(this->host);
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
    this->WriteLocal(copy, build.substr(0, 100));
    this->Run();

    EXPECT_EQ(this->CountOf("RETR Quendro.exe"), c.fetched ? 1u : 0u);
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file, "Quendro.exe");
    EXPECT_EQ(this->shell.launches[0].parameters, "copy");
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Quendro.exe"), build);
    EXPECT_FALSE(this->LocalExists(copy));

    this->shell.launches.clear();
    app::RunCopyMode(this->fs, this->clock, this->shell, this->keys);
    EXPECT_EQ(this->ReadLocal("C:\\Work\\Tolvane.exe"), build);
    ASSERT_EQ(this->shell.launches.size(), 1u);
    EXPECT_EQ(this->shell.launches[0].file, "C:\\Work\\Tolvane.exe");
  }
}

// The new build's own run: the next build it was copied from goes after the login.
TYPED_TEST(RunScenario, TheNextBuildGoesOnceItIsTheRunningBuild) {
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
  this->WriteLocal(std::string(kProduct) + kReadme.name, "older readme");
  this->server().Truncate("/Tessaline/bin/" + kReadme.name, 3);
  this->Run();
  this->ExpectMainClientLaunched();
  EXPECT_EQ(this->ReadLocal(std::string(kProduct) + kReadme.name), "older readme");
  this->ExpectNoPartFiles();
}

TYPED_TEST(RunScenario, BrokenLogoDownloadKeepsTheOldLogo) {
  this->InstallMainClient();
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

}  // namespace
}  // namespace tolvane::testing

// --- Bounds, refused paths and the log --------------------------------------------

namespace tolvane::testing {
namespace {

TYPED_TEST(RunScenario, NetworkAndDevicePathsAreSkippedAndTheRestOfTheListRuns) {
  this->InstallMainClient();
  this->InstallRelease();
  this->WriteLocal(std::string(kProduct) + "old.tmp", "stale");
  this->server().AddFile("/Tessaline/bin/" + kHelp.name, kHelp.content);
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
        "installed", "3 bytes in ", "kept the installed file (3 of 12 bytes)",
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

// --- A build with release keys ---------------------------------------------------

namespace tolvane::testing {
namespace {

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

  // A program whose version resource says `version`, as a next build is.
  static std::string Program(const std::u16string& version) {
    PeImageOptions options;
    options.versionResource = Encode(ProgramVersionBlock(version));
    return BuildPeImage(options).bytes;
  }

  static update::VouchedFile Vouch(const std::string& name, const std::string& content) {
    return {name, static_cast<std::int64_t>(content.size()),
            update::ParseSha256Hex(TestSigner::Sha256Hex(content)).value()};
  }

  // The version file offering `version` with this next build.
  static std::string Offer(const std::string& version, const std::string& build) {
    update::VersionFile file;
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
  EXPECT_NE(this->Log().find("its SHA-256 differs from the list's"), std::string::npos);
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

}  // namespace
}  // namespace tolvane::testing

// --- A keyed build's customer folder ---------------------------------------------

namespace tolvane::testing {
namespace {

using update::SignedKind;

TYPED_TEST(SignedRun, ANextBuildIsFetchedOnlyWhenASignedVersionFileOffersANewerOne) {
  const TestSigner other;
  const std::string newer = this->Program(u"1.4");
  const std::string older = this->Program(u"1.2");
  const std::string running = this->Program(u"1.3");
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
  const std::string build = this->Program(u"1.4");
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
  const std::string build = this->Program(u"1.4");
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
  const std::string build = this->Program(u"1.4");
  std::string otherBytes = build;
  otherBytes[otherBytes.size() / 2] ^= 1;
  const std::string says15 = this->Program(u"1.5");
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
    update::VersionFile file;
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
    update::VersionFile file;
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

// The server answers SIZE with 1 TiB and streams without end: a build without keys
// refuses by the size, a keyed build fetches no more than the signed size.
TYPED_TEST(SignedRun, AnEndlessNextBuildOrLogoStopsAtTheBoundAndLeavesNothing) {
  const std::string build = this->Program(u"1.4");
  const std::string logo = "new logo";
  for (const bool keyed : {false, true}) {
    for (const bool isLogo : {false, true}) {
      SCOPED_TRACE(std::string(keyed ? "keyed, " : "without keys, ") +
                   (isLogo ? "logo" : "next build"));
      this->StartCase(keyed);
      update::VersionFile file;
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
  const std::string build = this->Program(u"1.4");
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
