// The update window's events, one at a time: creation, activation, closing and
// the transfers' events.

#include <gtest/gtest.h>

#include "fsutil/FileHelpers.h"
#include "testkit/FakeFtp.h"
#include "tests/update/Backends.h"
#include "tests/update/RunFixture.h"
#include "update/CustomerFolder.h"

namespace tolvane::testing {
namespace {

// Drives the window one event at a time against a fake host, shell and server, and checks what
// each event leaves behind. The fixture builds a window on an in-memory session and probe, and a
// test that needs another server calls MakeWindow again before its first event. Creation comes
// before activation, activation arms the timer, and the timer's event starts the run. Tests that
// call host.Run() go through the whole sequence instead, and then look at the errors, launches and
// server commands it recorded.
class WindowTest : public RunFixture {
 protected:
  WindowTest() : backend(host) { MakeWindow(backend.Session(), backend.Probe()); }

  // Creation and first activation, without the timer's run.
  void Open() {
    // Creation must come first, and OnStartTimer is left out, so the tests see an armed timer but
    // no run.
    window->OnCreate();
    window->OnActivate();
  }

  InMemoryBackend backend;
};

// --- Lifecycle -----------------------------------------------------------------

TEST_F(WindowTest, CreationSetsStartingValuesAndDeletesTheLaunchedCopy) {
  WriteLocal("c:\\Ombrix\\Tessaline\\Vossik.exe", "old copy");
  window->OnCreate();
  EXPECT_FALSE(window->transferring());
  EXPECT_FALSE(window->activated());
  EXPECT_FALSE(window->run().stopFlag());
  EXPECT_EQ(window->run().version(), "1.3");
  EXPECT_EQ(window->run().serverFolder(), "");
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\Vossik.exe"));
  EXPECT_EQ(window->gauge().MaxValue(), 100);
  EXPECT_EQ(std::vector<std::string>(update::kLogoFiles.begin(), update::kLogoFiles.end()),
            (std::vector<std::string>{"mark.png", "mark.jpg", "mark.gif", "mark.bmp", "mark.ico"}));
}

TEST_F(WindowTest, ActivationRunsOnceAndArmsTheTimer) {
  Open();
  EXPECT_TRUE(window->activated());
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\Ombrix\\Tessaline"));
  EXPECT_EQ(window->run().settings().Lines().size(), 7u);
  EXPECT_EQ(window->run().settings().Lines()[3], "CompanyCode=C001");
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(host.animationStarts, 1);
  EXPECT_EQ(host.timerHistory, std::vector<bool>{true});

  // A window is activated again each time the user returns to it. The counts stay at 1 because
  // only the first activation does the work; a second arming would start another run.
  window->OnActivate();  // switching away and back
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(host.animationStarts, 1);
  EXPECT_EQ(host.timerHistory, std::vector<bool>{true});

  // The timer fires once: it is disabled before the run starts.
  host.onProcessMessages = [this] { EXPECT_FALSE(host.timerEnabled); };
  window->OnStartTimer();
  EXPECT_EQ(host.timerHistory, (std::vector<bool>{true, false}));
}

TEST_F(WindowTest, ActivationStopsWhenTheProductFolderCannotBeMade) {
  // A plain file holding the folder's name makes creating the product folder fail.
  WriteLocal("C:\\Ombrix", "a file where the folder belongs");
  host.Run();
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "I/O error 183");
  // The failure ends activation before settings are read or the timer is armed, so nothing is
  // launched, and the window stays open with its one error.
  EXPECT_TRUE(window->run().settings().Lines().empty());
  EXPECT_EQ(host.animationStarts, 0);
  EXPECT_TRUE(host.timerHistory.empty());
  EXPECT_TRUE(shell.launches.empty());
  EXPECT_EQ(host.closes, 0);
}

TEST_F(WindowTest, ClosingWithoutAConnectionOnlyCleansUp) {
  Open();
  WriteLocal("C:\\Ombrix\\Tessaline\\UpGradeList.Txt", "SPATH /x\r\n");
  window->OnClose();
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_EQ(host.animationStops, 1);
  EXPECT_TRUE(backend.Commands().empty());
}

TEST_F(WindowTest, ClosingCleansUpEvenWhenEndingTheConnectionFails) {
  // A connection that breaks while the close aborts and quits it.
  struct BrokenSession : FakeServerSession {
    using FakeServerSession::FakeServerSession;
    // Always reporting a connection makes closing take the path that ends it, where both calls
    // throw.
    bool Connected() override { return true; }
    void Abort() override { throw net::ServerError("connection reset"); }
    void Quit() override { throw net::ServerError("connection reset"); }
  };
  FakeFtpServer server;
  BrokenSession session(server, [] {});
  // Replaces the fixture's window with one on the broken session, so it has to come before Open().
  MakeWindow(session, backend.Probe());
  Open();
  window->OnTransferStarted();
  WriteLocal("C:\\Ombrix\\Tessaline\\UpGradeList.Txt", "SPATH /x\r\n");
  EXPECT_NO_THROW(window->OnClose());
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_EQ(host.animationStops, 1);
}

TEST_F(WindowTest, TransferEventsDriveTheWorkingFlagAndTheGauge) {
  window->OnTransferStarted();
  EXPECT_TRUE(window->transferring());
  window->gauge().SetMaxValue(1000);
  window->gauge().SetValueFromCount(400);
  EXPECT_EQ(window->gauge().Value(), 400);
  // A count past the maximum is held at the maximum: 5000 of 1000 shows 1000.
  window->gauge().SetValueFromCount(5000);
  EXPECT_EQ(window->gauge().Value(), 1000);
  window->OnTransferEnded();
  EXPECT_FALSE(window->transferring());
  // Taken just before Reset(), so that only the one pump made by Reset() is counted.
  const int pumps = host.pumps;
  window->gauge().Reset();
  EXPECT_EQ(window->gauge().Value(), 0);
  EXPECT_EQ(host.pumps, pumps + 1);
}

TEST_F(WindowTest, AHostGivenByNameIsReachedAtTheProbesAddress) {
  InMemoryBackend named(host);
  // An empty list leaves nothing to fetch, yet the run still ends by launching the client once.
  named.AddFile("/Tessaline/UpGradeList.Txt", "");
  MakeWindow(named.Session(), named.Probe(), {"ftp.tolvane.test"});
  InstallMainClient();
  host.Run();
  // The cast is unchecked and relies on the backend's session being a FakeServerSession.
  EXPECT_EQ(static_cast<FakeServerSession&>(named.Session()).connectedHost, "127.0.20.1");
  EXPECT_EQ(named.Commands().front(), "CWD /Tessaline");
  ASSERT_EQ(shell.launches.size(), 1u);
}

}  // namespace
}  // namespace tolvane::testing
