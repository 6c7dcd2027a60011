// The update window's own steps, one at a time: creation, activation, closing,
// the freshness test and the list interpreter.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "fsutil/FileHelpers.h"
#include "tests/support/FakeFtp.h"
#include "tests/update/Backends.h"
#include "tests/update/RunFixture.h"
#include "update/Convert.h"

namespace tolvane::testing {
namespace {

// Drives the update form step by step against a disk fixture, a server held in memory and a host
// that records repaints, timer switches, message pumps and errors. Open runs creation and then
// activation; a test then calls one step and inspects the form's fields, the disk and the host's
// counters. NeedsUpdate decides whether one local file is out of date. RunUpgradeList consumes the
// lines of ListBox1 from the front, carries the current server and local folders from line to
// line, and queues the files to fetch in FTPView. Tests that need another session call MakeForm
// again before Open.
class FormTest : public RunFixture {
 protected:
  // The host comes from the base fixture, so it already exists when the backend takes it.
  FormTest() : backend(host) { MakeForm(backend.Session(), backend.Probe()); }

  // Creation and first activation, without the timer's run.
  void Open() {
    form->FormCreate();
    form->FormActivate();
  }

  InMemoryBackend backend;
};

// --- Lifecycle -----------------------------------------------------------------

TEST_F(FormTest, CreationSetsStartingValuesAndDeletesTheLaunchedCopy) {
  // The copy has to be on disk before FormCreate, since creation alone deletes it, without waiting
  // for activation.
  WriteLocal("c:\\Ombrix\\Tessaline\\Vossik.exe", "old copy");
  form->FormCreate();
  EXPECT_FALSE(form->Working());
  EXPECT_FALSE(form->Activated());
  EXPECT_FALSE(form->StopFlag());
  EXPECT_EQ(form->Version(), "1.3");
  EXPECT_EQ(form->ServerDir(), "");
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\Vossik.exe"));
  EXPECT_EQ(form->ProgressBar1.MaxValue(), 100);
  EXPECT_EQ(form->MarkFiles,
            (std::vector<std::string>{"mark.png", "mark.jpg", "mark.gif", "mark.bmp", "mark.ico"}));
}

TEST_F(FormTest, ActivationRunsOnceAndArmsTheTimer) {
  Open();
  EXPECT_TRUE(form->Activated());
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\Ombrix\\Tessaline"));
  EXPECT_EQ(form->DecodeMemo.size(), 7u);
  EXPECT_EQ(form->DecodeMemo[3], "CompanyCode=C001");
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(host.animationStarts, 1);
  // The history holds each switch of the timer, so a single true means armed once and not yet
  // fired.
  EXPECT_EQ(host.timerHistory, std::vector<bool>{true});
  EXPECT_EQ(form->ShortDateFormat().dateSeparator, '-');

  // A second activation must change nothing; otherwise it would restart the animation and arm the
  // timer for another run.
  form->FormActivate();  // switching away and back
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(host.animationStarts, 1);
  EXPECT_EQ(host.timerHistory, std::vector<bool>{true});

  // The timer fires once: it is disabled before the run starts.
  host.onProcessMessages = [this] { EXPECT_FALSE(host.timerEnabled); };
  form->StartTimerTimer();
  // True came from activation and false from the tick. No further true follows, so the run is not
  // started again.
  EXPECT_EQ(host.timerHistory, (std::vector<bool>{true, false}));
}

TEST_F(FormTest, ActivationStopsWhenTheProductFolderCannotBeMade) {
  // A file holding the name C:\Ombrix keeps the folder of that name, and so the product folder
  // below it, from being made.
  WriteLocal("C:\\Ombrix", "a file where the folder belongs");
  host.Run();
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "I/O error 183");
  // The error ends activation before the memo is filled, the animation started or the timer armed,
  // so no run can follow. The window stays open with the one error shown.
  EXPECT_TRUE(form->DecodeMemo.empty());
  EXPECT_EQ(host.animationStarts, 0);
  EXPECT_TRUE(host.timerHistory.empty());
  EXPECT_TRUE(shell.launches.empty());
  EXPECT_EQ(host.closes, 0);
}

TEST_F(FormTest, ClosingWithoutAConnectionOnlyCleansUp) {
  Open();
  WriteLocal("C:\\Ombrix\\Tessaline\\UpGradeList.Txt", "SPATH /x\r\n");
  form->FormClose();
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_EQ(host.animationStops, 1);
  // An empty command log shows that the close sent nothing to the server.
  EXPECT_TRUE(backend.Commands().empty());
}

TEST_F(FormTest, ClosingCleansUpEvenWhenEndingTheConnectionFails) {
  // A connection that breaks while the close aborts and quits it.
  struct BrokenSession : FakeFtpSession {
    using FakeFtpSession::FakeFtpSession;
    // The session claims to be connected throughout, so the close goes on to end the connection,
    // and both ways of ending it throw.
    bool Connected() override { return true; }
    void Abort() override { throw net::FtpError("connection reset"); }
    void Quit() override { throw net::FtpError("connection reset"); }
  };
  FakeFtpServer server;
  BrokenSession session(server, [] {});
  // Remakes the form on the broken session; this must come before Open so that the form under test
  // is the one created and activated.
  MakeForm(session, backend.Probe());
  Open();
  // Sets the working flag, as if a transfer were running when the window closes.
  form->IdFTP1WorkBegin();
  WriteLocal("C:\\Ombrix\\Tessaline\\UpGradeList.Txt", "SPATH /x\r\n");
  // Neither failure may escape, and neither may keep the list file from being deleted or the
  // animation from being stopped.
  EXPECT_NO_THROW(form->FormClose());
  EXPECT_FALSE(LocalExists("C:\\Ombrix\\Tessaline\\UpGradeList.Txt"));
  EXPECT_EQ(host.animationStops, 1);
}

TEST_F(FormTest, TransferEventsDriveTheWorkingFlagAndTheGauge) {
  form->IdFTP1WorkBegin();
  EXPECT_TRUE(form->Working());
  form->ProgressBar1.SetMaxValue(1000);
  form->IdFTP1Work(400);
  EXPECT_EQ(form->ProgressBar1.Value(), 400);
  // 5000 is beyond the maximum of 1000, so the gauge stops at 1000.
  form->IdFTP1Work(5000);
  EXPECT_EQ(form->ProgressBar1.Value(), 1000);
  form->IdFTP1WorkEnd();
  EXPECT_FALSE(form->Working());
  // Taken just before the reset, so that only the reset's own pump is counted.
  const int pumps = host.pumps;
  form->ResetGauge();
  EXPECT_EQ(form->ProgressBar1.Value(), 0);
  EXPECT_EQ(host.pumps, pumps + 1);
}

TEST_F(FormTest, AHostGivenByNameIsReachedAtTheProbesAddress) {
  InMemoryBackend named(host);
  // An empty list leaves nothing to fetch, so the run goes on to the single launch checked below.
  named.AddFile("/Tessaline/UpGradeList.Txt", "");
  MakeForm(named.Session(), named.Probe(), {"ftp.tolvane.test"});
  InstallMainClient();
  host.Run();
  // The backend returns its session through a general type; the cast reaches the address that the
  // fake recorded.
  EXPECT_EQ(static_cast<FakeFtpSession&>(named.Session()).connectedHost, "127.0.20.1");
  EXPECT_EQ(named.Commands().front(), "CWD /Tessaline");
  ASSERT_EQ(shell.launches.size(), 1u);
}

// --- The freshness test ----------------------------------------------------------

struct FreshnessCase {
  const char* what;
  std::string size, date, time;
  // Has a meaning only where error is null; rows that raise carry false as a filler.
  bool needsUpdate;
  const char* error;  // the error's text when one is raised
};

TEST_F(FormTest, NeedsUpdateComparesStampThenLength) {
  Open();
  const std::string folder = "C:\\Ombrix\\Tessaline\\t\\";
  // Five bytes, so a size of 5 matches, and an even second, which a DOS stamp can hold exactly.
  WriteLocal(folder + "f.txt", "12345", Stamp(2023, 11, 5, 14, 30, 10));
  // The stamp decides first. When it differs the answer is true and the size is not parsed, so "x"
  // does no harm beside 14:30:12. When it is equal the size must be a number: 6 asks for an update
  // and "five" raises.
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
      EXPECT_EQ(form->NeedsUpdate(folder, "f.txt", c.size, c.date, c.time), c.needsUpdate);
    } else {
      try {
        form->NeedsUpdate(folder, "f.txt", c.size, c.date, c.time);
        ADD_FAILURE() << "no error";
      } catch (const update::EConvertError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST_F(FormTest, NeedsUpdateReadsNoFieldOfAMissingFile) {
  Open();
  // Writing the inner file makes "folder" a directory, which must count as a missing file.
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\folder\\inner.txt", "x");
  WriteLocal("C:\\Ombrix\\Tessaline\\t\\old.txt", "x");
  // Before 1980 the stamp cannot hold the time: such a file counts as missing.
  struct utimbuf old {};
  // 315532800 is the start of 1980 in Unix seconds. Going back 400 days lands in November 1978,
  // far enough that no time zone brings it into the stamp's range.
  old.actime = old.modtime = 315532800 - 86400 * 400;
  ASSERT_EQ(::utime(Host("C:\\Ombrix\\Tessaline\\t\\old.txt").c_str(), &old), 0);
  for (const char* name : {"missing.txt", "folder", "old.txt"}) {
    SCOPED_TRACE(name);
    // A "?" would raise if it were parsed, so a plain true shows that the answer came before any
    // field was read.
    EXPECT_TRUE(form->NeedsUpdate("C:\\Ombrix\\Tessaline\\t\\", name, "?", "?", "?"));
  }
}

TEST_F(FormTest, NeedsUpdateTakesABareNameInTheCurrentFolder) {
  Open();
  // With an empty folder the bare name is looked up in C:\Work, the current folder here.
  WriteLocal("C:\\Work\\here.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  EXPECT_FALSE(form->NeedsUpdate("", "here.txt", "3", "2023-01-02", "3:04:06"));
}

TEST_F(FormTest, NeedsUpdateRaisesForAFileItCannotOpenForWriting) {
  Open();
  WriteLocal("C:\\Ombrix\\Tessaline\\ro.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  ASSERT_TRUE(fs.SetReadOnly("C:\\Ombrix\\Tessaline\\ro.txt", true));
  try {
    // The access error must come before the fields are read: parsing "?" would raise a conversion
    // error instead.
    form->NeedsUpdate("C:\\Ombrix\\Tessaline\\", "ro.txt", "?", "?", "?");
    ADD_FAILURE() << "no error";
  } catch (const fsutil::EInOutError& e) {
    EXPECT_STREQ(e.what(), "File access denied");
  }
}

// --- The interpreter -------------------------------------------------------------

TEST_F(FormTest, InterpreterQueuesRowsWithTheCurrentPaths) {
  Open();
  WriteLocal("C:\\P\\same.txt", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  // Commands match in any letter case but only at the start of the line, so " FILE" with a leading
  // blank is passed over like the REM and empty lines.
  form->ListBox1 = {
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
  form->RunUpgradeList();

  EXPECT_TRUE(form->ListBox1.empty());
  ASSERT_EQ(form->FTPView.size(), 3u);
  // The columns are name, size, date, time, server folder and local folder. A line is split at
  // single blanks and the last field takes the rest, so the double blank after two.txt leaves the
  // size empty, moves 7 into the date and puts date and time together. Folders gain a closing
  // separator only if they lack one.
  const std::vector<std::string> expected[] = {
      {"first.txt", "1", "2023-01-01", "1:00:00", "", ""},
      {"two.txt", "", "7", "2023-01-01 PM 1:00:00", "/srv/", "C:\\P\\"},
      {"three.txt", "9", "2023-01-01", "AM 1:00:00", "/srv/sub/", "C:\\P\\sub\\"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    // Puts the caption in front of the sub-items so that a whole row compares as one vector.
    std::vector<std::string> row{form->FTPView[i].Caption};
    row.insert(row.end(), form->FTPView[i].SubItems.begin(), form->FTPView[i].SubItems.end());
    EXPECT_EQ(row, expected[i]);
  }
  // The gauge counted the lines, and the window was served once a line.
  EXPECT_EQ(form->ProgressBar1.MaxValue(), 11);
  EXPECT_EQ(form->ProgressBar1.Value(), 11);
  EXPECT_EQ(host.pumps, 11);
}

TEST_F(FormTest, InterpreterOfAnEmptyListSetsTheMaximumToZero) {
  Open();
  // Starts above zero so that the drop is visible: the value must come down with the maximum.
  form->ProgressBar1.SetValue(40);
  form->RunUpgradeList();
  EXPECT_EQ(form->ProgressBar1.MaxValue(), 0);
  EXPECT_EQ(form->ProgressBar1.Value(), 0);
  EXPECT_TRUE(form->FTPView.empty());
}

TEST_F(FormTest, InterpreterAppliesLinesInOrder) {
  Open();
  WriteLocal("C:\\P\\a.dat", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  // Each line takes effect before the next is read, so the same FILE line can give two different
  // answers within one list.
  form->ListBox1 = {
      "CPATH C:\\P",
      "FILE a.dat 3 2023-01-02 3:04:06",  // current here ...
      "DFILE C:\\P\\*.dat",               // ... then deleted
      "FILE a.dat 3 2023-01-02 3:04:06",  // so queued
      "MKDIR C:\\P\\new\\deep\\",
      "MKDIR C:\\P\\half\\made",
  };
  form->RunUpgradeList();
  ASSERT_EQ(form->FTPView.size(), 1u);
  EXPECT_EQ(form->FTPView[0].Caption, "a.dat");
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\P\\new\\deep"));
  EXPECT_TRUE(fsutil::DirectoryExists(fs, "C:\\P\\half"));
  // Only the part up to the last backslash is made: "new\deep\" gives both folders, while
  // "half\made" gives half and treats made as a file name.
  EXPECT_FALSE(fsutil::DirectoryExists(fs, "C:\\P\\half\\made"));
}

TEST_F(FormTest, InterpreterErrorLeavesTheFailingLineFirst) {
  Open();
  WriteLocal("C:\\Blocked", "a file where a folder belongs");
  form->ListBox1 = {"FILE a.txt 1 2023-01-01 1:00:00", "MKDIR C:\\Blocked\\x\\", "SPATH /after"};
  EXPECT_THROW(form->RunUpgradeList(), fsutil::EInOutError);
  // Finished lines are already gone from the front, the failing line is still there, and the row
  // queued before it is kept.
  EXPECT_EQ(form->ListBox1, (std::deque<std::string>{"MKDIR C:\\Blocked\\x\\", "SPATH /after"}));
  EXPECT_EQ(form->FTPView.size(), 1u);
}

TEST_F(FormTest, EmptyFolderOperandsMeanTheRoot) {
  Open();
  form->ListBox1 = {"SPATH ", "CPATH ", "FILE z.txt 1 2023-01-01 1:00:00"};
  form->RunUpgradeList();
  ASSERT_EQ(form->FTPView.size(), 1u);
  // An empty operand still gets its separator, giving "/" and "\". This differs from a list with
  // no path line at all, where both folders stay empty.
  EXPECT_EQ(form->FTPView[0].SubItems[3], "/");
  EXPECT_EQ(form->FTPView[0].SubItems[4], "\\");
}

}  // namespace
}  // namespace tolvane::testing
