// The list interpreter: its commands in order, the rows it queues, the gauge and
// the message pump on the way, and what stays after an error.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/FileHelpers.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "tests/update/RunFixture.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/ListInterpreter.h"
#include "update/MessagePacer.h"
#include "update/PlannedDeletions.h"

namespace tolvane::testing {
namespace {

class ListInterpreterTest : public DiskFixture {
 protected:
  // The interpreter over these lines, with the fixture's gauge.
  void Interpret(update::PendingLines& lines, update::DownloadQueue& queue) {
    update::MessagePacer pacer(host, clock);
    update::InterpretList(lines, queue, freshness, fs, gauge, pacer);
  }

  AsciiLocale locale;
  FixedClock clock;
  FakeWindowHost host;
  update::FreshnessCheck freshness{fs, locale};
  update::Gauge gauge{host};
};

TEST_F(ListInterpreterTest, InterpreterQueuesRowsWithTheCurrentPaths) {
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
      {"first.txt", "1", "2023-01-01", "1:00:00", "", "", std::nullopt, {}, {}},
      {"two.txt", "", "7", "2023-01-01 PM 1:00:00", "/srv/", "C:\\P\\", std::nullopt, {}, {}},
      {"three.txt",
       "9",
       "2023-01-01",
       "AM 1:00:00",
       "/srv/sub/",
       "C:\\P\\sub\\",
       std::nullopt,
       {},
       {}},
  };
  EXPECT_EQ(queue, expected);
  // The gauge counted the lines; the window was served at the first line and then
  // every 10 ms (the clock moves 4 ms at each reading, two readings a pump).
  EXPECT_EQ(gauge.MaxValue(), 11);
  EXPECT_EQ(gauge.Value(), 11);
  EXPECT_EQ(host.pumps, 4);
}

TEST_F(ListInterpreterTest, FormLinesGoWithTheNextFileRowOnly) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  update::PendingLines lines{
      "SPATH /srv",
      "CPATH C:\\P",
      "ZSTD 10 " + a,
      "PATCH 5 " + b + " 20 " + c + " 2023-01-01 1:00:00",
      "PATCH unreadable",  // ignored; the readable lines still count
      "PATCH 6 " + c + " 21 " + b + " 2022-01-01 PM 1:00:00",
      "FILE one.txt 30 2023-02-01 1:00:00",
      "FILE two.txt 30 2023-02-01 1:00:00",  // none of them
      "ZSTD 10",                             // unreadable: no compressed form
      "FILE three.txt 30 2023-02-01 1:00:00",
  };
  update::DownloadQueue queue;
  Interpret(lines, queue);
  ASSERT_EQ(queue.size(), 3U);
  ASSERT_TRUE(queue[0].compressed);
  EXPECT_EQ(queue[0].compressed->size, 10);
  ASSERT_EQ(queue[0].patches.size(), 2U);
  EXPECT_EQ(queue[0].patches[0].size, 5);
  EXPECT_EQ(queue[0].patches[1].baseTime, "PM 1:00:00");
  for (const std::size_t i : {1, 2}) {
    EXPECT_FALSE(queue[i].compressed);
    EXPECT_TRUE(queue[i].patches.empty());
  }
}

TEST_F(ListInterpreterTest, InterpreterOfAnEmptyListSetsTheMaximumToZero) {
  gauge.SetValue(40);
  update::PendingLines lines;
  update::DownloadQueue queue;
  Interpret(lines, queue);
  EXPECT_EQ(gauge.MaxValue(), 0);
  EXPECT_EQ(gauge.Value(), 0);
  EXPECT_TRUE(queue.empty());
}

TEST_F(ListInterpreterTest, InterpreterAppliesLinesInOrder) {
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

// A release's DFILE deletes nothing yet: it notes what its mask matches (never the
// run's own part files, records and backups, nor what a delete would leave: folders
// and read-only files), later rows see those files as gone, and a file held open
// by another program is measured without raising.
TEST_F(ListInterpreterTest, AReleasePlansItsDeletionsAndLaterRowsSeeThemGone) {
  WriteLocal("C:\\P\\a.dat", "abc", Stamp(2023, 1, 2, 3, 4, 6));
  WriteLocal("C:\\P\\b.dat", "old");
  WriteLocal("C:\\P\\kept.dat", "read-only");
  std::filesystem::permissions(Host("C:\\P\\kept.dat"), std::filesystem::perms::owner_read);
  WriteLocal("C:\\P\\~tv0000abcd.tmp", "a staged file");
  WriteLocal("C:\\P\\~tv0000abcd.rec", "its record");
  WriteLocal("C:\\P\\~tv0000abcd.b00", "a backup");
  WriteLocal("C:\\P\\busy.dll", "abcd", Stamp(2023, 1, 2, 3, 4, 6));
  fs.busy = {"C:\\P\\busy.dll"};
  update::PendingLines lines{
      "CPATH C:\\P",
      "FILE busy.dll 4 2023-01-02 3:04:06",  // current, though held open
      "FILE a.dat 3 2023-01-02 3:04:06",     // current here ...
      "DFILE C:\\P\\*.*",                    // ... then planned for deletion
      "FILE a.dat 3 2023-01-02 3:04:06",     // so queued
  };
  update::PlannedDeletions planned(fs);
  freshness.ForRelease(&planned);
  update::DownloadQueue queue;
  update::MessagePacer pacer(host, clock);
  update::InterpreterOptions options;
  options.plannedDeletions = &planned;
  update::InterpretList(lines, queue, freshness, fs, gauge, pacer, options);

  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].name, "a.dat");
  std::vector<std::string> paths = planned.Paths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"C:\\P\\a.dat", "C:\\P\\b.dat", "C:\\P\\busy.dll"}));
  EXPECT_TRUE(LocalExists("C:\\P\\a.dat"));
  EXPECT_TRUE(LocalExists("C:\\P\\b.dat"));
  EXPECT_TRUE(planned.Contains("c:\\p\\A.DAT"));
}

TEST_F(ListInterpreterTest, InterpreterErrorLeavesTheFailingLineFirst) {
  WriteLocal("C:\\Blocked", "a file where a folder belongs");
  update::PendingLines lines{"FILE a.txt 1 2023-01-01 1:00:00", "MKDIR C:\\Blocked\\x\\",
                             "SPATH /after"};
  update::DownloadQueue queue;
  EXPECT_THROW(Interpret(lines, queue), fsutil::InOutError);
  EXPECT_EQ(lines.Remaining(),
            (std::vector<std::string>{"MKDIR C:\\Blocked\\x\\", "SPATH /after"}));
  EXPECT_EQ(queue.size(), 1u);
}

TEST_F(ListInterpreterTest, EmptyFolderOperandsMeanTheRoot) {
  update::PendingLines lines{"SPATH ", "CPATH ", "FILE z.txt 1 2023-01-01 1:00:00"};
  update::DownloadQueue queue;
  Interpret(lines, queue);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].serverFolder, "/");
  EXPECT_EQ(queue[0].clientFolder, "\\");
}

}  // namespace
}  // namespace tolvane::testing
