// The update window's events and the run's steps, one at a time: creation,
// activation, closing, the freshness check and the list interpreter.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "fsutil/FileHelpers.h"
#include "tests/support/FakeFtp.h"
#include "tests/update/Backends.h"
#include "tests/update/RunFixture.h"
#include "update/Convert.h"
#include "update/CustomerFolder.h"
#include "update/ListInterpreter.h"

namespace tolvane::testing {
namespace {

class WindowTest : public RunFixture {
 protected:
  WindowTest() : backend(host) { MakeWindow(backend.Session(), backend.Probe()); }

  // Creation and first activation, without the timer's run.
  void Open() {
    window->OnCreate();
    window->OnActivate();
  }

  const update::FreshnessCheck& freshness() { return window->run().freshness(); }

  // The interpreter over these lines, with the window's gauge.
  void Interpret(update::PendingLines& lines, update::DownloadQueue& queue) {
    update::MessagePacer pacer(host, clock);
    update::InterpretList(lines, queue, freshness(), fs, window->gauge(), pacer);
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
  EXPECT_EQ(window->run().dateFormat().dateSeparator, '-');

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
  WriteLocal("C:\\Ombrix", "a file where the folder belongs");
  host.Run();
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "I/O error 183");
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
  struct BrokenSession : FakeFtpSession {
    using FakeFtpSession::FakeFtpSession;
    bool Connected() override { return true; }
    void Abort() override { throw net::FtpError("connection reset"); }
    void Quit() override { throw net::FtpError("connection reset"); }
  };
  FakeFtpServer server;
  BrokenSession session(server, [] {});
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
  window->gauge().SetValueFromCount(5000);
  EXPECT_EQ(window->gauge().Value(), 1000);
  window->OnTransferEnded();
  EXPECT_FALSE(window->transferring());
  const int pumps = host.pumps;
  window->gauge().Reset();
  EXPECT_EQ(window->gauge().Value(), 0);
  EXPECT_EQ(host.pumps, pumps + 1);
}

TEST_F(WindowTest, AHostGivenByNameIsReachedAtTheProbesAddress) {
  InMemoryBackend named(host);
  named.AddFile("/Tessaline/UpGradeList.Txt", "");
  MakeWindow(named.Session(), named.Probe(), {"ftp.tolvane.test"});
  InstallMainClient();
  host.Run();
  EXPECT_EQ(static_cast<FakeFtpSession&>(named.Session()).connectedHost, "127.0.20.1");
  EXPECT_EQ(named.Commands().front(), "CWD /Tessaline");
  ASSERT_EQ(shell.launches.size(), 1u);
}

// --- The freshness test ----------------------------------------------------------

struct FreshnessCase {
  const char* what;
  std::string size, date, time;
  bool needsUpdate;
  const char* error;  // the error's text when one is raised
};

TEST_F(WindowTest, NeedsUpdateComparesStampThenLength) {
  Open();
  const std::string folder = "C:\\Ombrix\\Tessaline\\t\\";
  WriteLocal(folder + "f.txt", "12345", Stamp(2023, 11, 5, 14, 30, 10));
  const FreshnessCase cases[] = {
      {"same stamp and length", "5", "2023-11-05", "14:30:10", false, nullptr},
      {"12-hour time after", "5", "2023-11-05", "2:30:10 PM", false, nullptr},
      {"12-hour time before, small letters", "5", "2023-11-05", "pm 2:30:10", false, nullptr},
      {"blanks around the parts", "5", " 2023 -11- 05", " 14 : 30 : 10 ", false, nullptr},
      {"equal stamp, other length", "6", "2023-11-05", "14:30:10", true, nullptr},
      {"other time, size not read", "x", "2023-11-05", "14:30:12", true, nullptr},
      {"other date", "5", "2023-11-06", "14:30:10", true, nullptr},
      {"odd second never equals a stamp", "5", "2023-11-05", "14:30:11", true, nullptr},
      {"milliseconds make it differ", "5", "2023-11-05", "14:30:10.001", true, nullptr},
      {"unreadable date", "5", "2023/11/05", "14:30:10", false, "'2023/11/05' is not a valid date"},
      {"unreadable time", "5", "2023-11-05", "14.30.10", false, "'14.30.10' is not a valid time"},
      {"both unreadable: the date is read first", "5", "2023/11/05", "14.30.10", false,
       "'2023/11/05' is not a valid date"},
      {"unreadable size", "five", "2023-11-05", "14:30:10", false,
       "'five' is not a valid integer value"},
      // two spaces after the name: the date field holds the size
      {"fields shifted", "", "5", "2023-11-05 14:30:10", false, "'5' is not a valid date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error == nullptr) {
      EXPECT_EQ(freshness().NeedsUpdate(folder, "f.txt", c.size, c.date, c.time), c.needsUpdate);
    } else {
      try {
        freshness().NeedsUpdate(folder, "f.txt", c.size, c.date, c.time);
        ADD_FAILURE() << "no error";
      } catch (const update::ConvertError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST_F(WindowTest, NeedsUpdateReadsNoFieldOfAMissingFile) {
  Open();
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\folder\\inner.txt", "x");
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\old.txt", "x");
  // Before 1980 the stamp cannot hold the time: such a file counts as missing.
  struct utimbuf old {};
  old.actime = old.modtime = 315532800 - 86400 * 400;
  ASSERT_EQ(::utime(Host("C:\\Ombrix\\Tessaline\\t\\old.txt").c_str(), &old), 0);
  for (const char* name : {"missing.txt", "folder", "old.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(freshness().NeedsUpdate("C:\\Ombrix\\Tessaline\\t\\", name, "?", "?", "?"));
  }
}

TEST_F(WindowTest, NeedsUpdateTakesABareNameInTheCurrentFolder) {
  Open();
  WriteLocal("C:\\Work\\here.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  EXPECT_FALSE(freshness().NeedsUpdate("", "here.txt", "3", "2023-01-02", "3:04:06"));
}

TEST_F(WindowTest, NeedsUpdateRaisesForAFileItCannotOpenForWriting) {
  Open();
  WriteLocal("C:\\Ombrix\\Tessaline\\ro.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  ASSERT_TRUE(fs.SetReadOnly("C:\\Ombrix\\Tessaline\\ro.txt", true));
  try {
    freshness().NeedsUpdate("C:\\Ombrix\\Tessaline\\", "ro.txt", "?", "?", "?");
    ADD_FAILURE() << "no error";
  } catch (const fsutil::InOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
}

// --- The interpreter -------------------------------------------------------------

TEST_F(WindowTest, InterpreterQueuesRowsWithTheCurrentPaths) {
  Open();
  WriteLocal("C:\\P\\same.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  update::PendingLines lines{
      "FILE first.txt 1 2023-01-01 1:00:00",  // before any path
      "SPATH /srv",
      "cpath C:\\P",
      "REM a comment",
      " FILE ignored.txt 1 2023-01-01 1:00:00",
      "FILE same.txt 3 2023-01-02 3:04:06",  // current: not queued
      "File two.txt  7 2023-01-01 PM 1:00:00",
      "",
      "SPATH /srv/sub/",
      "CPATH C:\\P\\sub\\",
      "FILE three.txt 9 2023-01-01 AM 1:00:00",
  };
  update::DownloadQueue queue;
  clock.step = std::chrono::milliseconds(4);
  Interpret(lines, queue);

  EXPECT_TRUE(lines.Empty());
  const update::DownloadQueue expected{
      {"first.txt", "1", "2023-01-01", "1:00:00", "", "", std::nullopt},
      {"two.txt", "", "7", "2023-01-01 PM 1:00:00", "/srv/", "C:\\P\\", std::nullopt},
      {"three.txt", "9", "2023-01-01", "AM 1:00:00", "/srv/sub/", "C:\\P\\sub\\", std::nullopt},
  };
  EXPECT_EQ(queue, expected);
  // The gauge counted the lines; the window was served at the first line and then
  // every 10 ms (the clock moves 4 ms at each reading, two readings a pump).
  EXPECT_EQ(window->gauge().MaxValue(), 11);
  EXPECT_EQ(window->gauge().Value(), 11);
  EXPECT_EQ(host.pumps, 4);
}

TEST_F(WindowTest, InterpreterOfAnEmptyListSetsTheMaximumToZero) {
  Open();
  window->gauge().SetValue(40);
  update::PendingLines lines;
  update::DownloadQueue queue;
  Interpret(lines, queue);
  EXPECT_EQ(window->gauge().MaxValue(), 0);
  EXPECT_EQ(window->gauge().Value(), 0);
  EXPECT_TRUE(queue.empty());
}

TEST_F(WindowTest, InterpreterAppliesLinesInOrder) {
  Open();
  WriteLocal("C:\\P\\a.dat", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  update::PendingLines lines{
      "CPATH C:\\P",
      "FILE a.dat 3 2023-01-02 3:04:06",  // current here ...
      "DFILE C:\\P\\*.dat",               // ... then deleted
      "FILE a.dat 3 2023-01-02 3:04:06",  // so queued
      "MKDIR C:\\P\\new\\deep\\",
      "MKDIR C:\\P\\half\\made",
  };
  update::DownloadQueue queue;
  Interpret(lines, queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].name, "a.dat");
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\P\\new\\deep"));
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\P\\half"));
  EXPECT_FALSE(fsutil::DirectoryExists(fs, "C:\\P\\half\\made"));
}

TEST_F(WindowTest, InterpreterErrorLeavesTheFailingLineFirst) {
  Open();
  WriteLocal("C:\\Blocked", "a file where a folder belongs");
  update::PendingLines lines{"FILE a.txt 1 2023-01-01 1:00:00", "MKDIR C:\\Blocked\\x\\",
                             "SPATH /after"};
  update::DownloadQueue queue;
  EXPECT_THROW(Interpret(lines, queue), fsutil::InOutError);
  EXPECT_EQ(lines.Remaining(),
            (std::vector<std::string>{"MKDIR C:\\Blocked\\x\\", "SPATH /after"}));
  EXPECT_EQ(queue.size(), 1u);
}

TEST_F(WindowTest, EmptyFolderOperandsMeanTheRoot) {
  Open();
  update::PendingLines lines{"SPATH ", "CPATH ", "FILE z.txt 1 2023-01-01 1:00:00"};
  update::DownloadQueue queue;
  Interpret(lines, queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].serverFolder, "/");
  EXPECT_EQ(queue[0].clientFolder, "\\");
}

TEST(PendingLinesTest, SplitsLikeTheListFileIsRead) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\nb\n\n", {"a", "", "b", ""}},
      {"\r\r\n\n", {"", "", ""}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a zero byte ends the text
  };
  for (const auto& c : cases) {
    update::PendingLines lines(c.text);
    EXPECT_EQ(lines.Size(), c.lines.size());
    EXPECT_EQ(lines.Remaining(), c.lines);
    std::vector<std::string> taken;
    while (!lines.Empty()) {
      taken.emplace_back(lines.Front());
      lines.PopFront();
    }
    EXPECT_EQ(taken, c.lines);
  }
}

}  // namespace
}  // namespace tolvane::testing
