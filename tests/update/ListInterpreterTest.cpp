// The list interpreter: its commands in order, the rows it queues, the gauge and
// the message pump on the way, and what stays after an error.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/FileHelpers.h"
#include "tests/support/AsciiLocale.h"
#include "tests/support/FakeWindowHost.h"
#include "tests/support/FixedClock.h"
#include "tests/update/RunFixture.h"
#include "update/FreshnessCheck.h"
#include "update/Gauge.h"
#include "update/ListInterpreter.h"
#include "update/MessagePacer.h"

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
      {"first.txt", "1", "2023-01-01", "1:00:00", "", "", std::nullopt},
      {"two.txt", "", "7", "2023-01-01 PM 1:00:00", "/srv/", "C:\\P\\", std::nullopt},
      {"three.txt", "9", "2023-01-01", "AM 1:00:00", "/srv/sub/", "C:\\P\\sub\\", std::nullopt},
  };
  EXPECT_EQ(queue, expected);
  // The gauge counted the lines; the window was served at the first line and then
  // every 10 ms (the clock moves 4 ms at each reading, two readings a pump).
  EXPECT_EQ(gauge.MaxValue(), 11);
  EXPECT_EQ(gauge.Value(), 11);
  EXPECT_EQ(host.pumps, 4);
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
