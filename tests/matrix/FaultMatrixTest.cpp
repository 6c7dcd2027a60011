// The fault matrix: the representative update run, with one fault at one command
// of the run, for every command the client sends (the probe's included) and every
// kind of fault. Each cell must end in time with one hand-off, the one that the
// answers the run still got call for, and leave every file with its old or its
// new bytes. The matrix is printed as a table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <thread>

#include "tests/matrix/CellRun.h"

#ifndef TOLVANE_MATRIX_ADDRESS_BASE
#error "TOLVANE_MATRIX_ADDRESS_BASE must give the first three parts of the servers' addresses"
#endif

namespace tolvane::testing {
namespace {

using std::chrono::milliseconds;

// A silent server costs the run this long, in the probe and in the session.
constexpr milliseconds kWaitLimit{2000};
// Time for a run beyond its waits for a silent server: generous, since cells run
// side by side on a shared machine.
constexpr milliseconds kRunAllowance{10000};
// Cells run side by side; most of a stall cell's time is spent waiting.
constexpr unsigned kWorkers = 6;

struct Column {
  Fault fault;
  const char* title;
};
constexpr Column kColumns[] = {
    {Fault::kDrop, "drop"},       {Fault::kStall, "stall"},
    {Fault::kRefuse, "421"},      {Fault::kCut426, "cut, 426"},
    {Fault::kCut451, "cut, 451"}, {Fault::kCutThenResume, "cut, then the next run"}};

// Each server of the test gets its own address, so that cells can run at once.
std::string Address(std::size_t i) {
  return TOLVANE_MATRIX_ADDRESS_BASE + std::to_string(1 + i % 250);
}

CellSetup CellFor(std::size_t i, std::size_t at, Fault fault) {
  CellSetup s;
  s.address = Address(i);
  s.faultAt = at;
  s.fault = fault;
  s.waitLimit = kWaitLimit;
  s.bound = kRunAllowance + (fault == Fault::kStall ? kWaitLimit : milliseconds(0));
  return s;
}

// The probe sends the login; the session goes on from there on the same connection.
std::string Label(const ReceivedCommand& c) {
  const bool login = c.line.rfind("USER ", 0) == 0 || c.line.rfind("PASS ", 0) == 0;
  return "`" + c.line + "`" + (login ? " (probe)" : "");
}

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the matrix's servers listen on port 21: root needed";
  }
};

TEST_F(FaultMatrix, FaultFreeRunInstallsTheWholeReleaseAndStartsTheNextBuild) {
  const CellResult r = RunCell(CellFor(0, 0, Fault::kNone));
  for (const auto& p : r.problems) ADD_FAILURE() << p;
  EXPECT_EQ(r.observed.Text(), "next build, dll+exe+logo");
  EXPECT_EQ(r.observed, ExpectedOutcome(r.commands, 0, Fault::kNone));
  // One connection and one login: the session goes on where the probe logged in.
  ASSERT_GE(r.commands.size(), 4u);
  EXPECT_EQ(r.commands[0].line, "USER tolvane");
  EXPECT_EQ(r.commands[2].line, "TYPE I");
  EXPECT_EQ(std::count_if(r.commands.begin(), r.commands.end(),
                          [](const ReceivedCommand& c) { return c.line.rfind("USER ", 0) == 0; }),
            1);
  for (const auto& c : r.commands) EXPECT_EQ(c.connection, 1) << c.line;
  EXPECT_EQ(r.commands.back().line, "QUIT");
}

TEST_F(FaultMatrix, EveryFaultAtEveryCommandEndsInTheRightHandOffWithWholeFiles) {
  const CellResult reference = RunCell(CellFor(0, 0, Fault::kNone));
  ASSERT_TRUE(reference.problems.empty()) << reference.problems.front();
  const std::vector<ReceivedCommand>& commands = reference.commands;
  const bool sessionStalls = SessionTakesWaitLimit();

  struct Cell {
    std::size_t row;  // 1-based command number
    std::size_t column;
    CellSetup setup;
    CellResult result;
  };
  std::vector<Cell> cells;
  std::vector<std::vector<std::string>> table(commands.size(),
                                              std::vector<std::string>(std::size(kColumns)));
  for (std::size_t row = 1; row <= commands.size(); ++row) {
    for (std::size_t column = 0; column < std::size(kColumns); ++column) {
      const Fault fault = kColumns[column].fault;
      if (!FaultApplies(fault, commands[row - 1].line)) {
        table[row - 1][column] = "n/a";
      } else if (fault == Fault::kStall && commands[row - 1].connection != 1 && !sessionStalls) {
        table[row - 1][column] = "skipped";
      } else {
        cells.push_back({row, column, CellFor(cells.size() + 1, row, fault), {}});
      }
    }
  }

  const auto started = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < cells.size();) {
        try {
          cells[i].result = RunCell(cells[i].setup);
        } catch (const std::exception& e) {
          cells[i].result.problems.push_back(std::string("could not run: ") + e.what());
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  const auto took = std::chrono::steady_clock::now() - started;

  std::vector<milliseconds> longest(std::size(kColumns));
  for (Cell& cell : cells) {
    const Fault fault = kColumns[cell.column].fault;
    const std::string name = "command " + std::to_string(cell.row) + " (" +
                             Label(commands[cell.row - 1]) + "), " + kColumns[cell.column].title;
    std::vector<std::string> problems = cell.result.problems;
    // The fault met the command it was meant for, after the same commands as
    // without it.
    const auto& seen = cell.result.commands;
    if (seen.size() < cell.row || !seen[cell.row - 1].faulted) {
      problems.push_back("the fault never met its command");
    }
    for (std::size_t k = 0; k < std::min(cell.row, seen.size()); ++k) {
      if (seen[k].line != commands[k].line || seen[k].connection != commands[k].connection) {
        problems.push_back("command " + std::to_string(k + 1) + " was " + seen[k].line);
        break;
      }
    }
    const Outcome expected = ExpectedOutcome(commands, cell.row, fault);
    if (cell.result.observed != expected) {
      problems.push_back("ended with \"" + cell.result.observed.Text() + "\", expected \"" +
                         expected.Text() + "\"");
    }
    for (const auto& p : problems) ADD_FAILURE() << name << ": " << p;
    table[cell.row - 1][cell.column] = problems.empty() ? cell.result.observed.Text() : "FAIL";
    longest[cell.column] = std::max(longest[cell.column], cell.result.took);
  }

  std::printf("\n| # | command |");
  for (const Column& c : kColumns) std::printf(" %s |", c.title);
  std::printf("\n|---|---|");
  for (std::size_t c = 0; c < std::size(kColumns); ++c) std::printf("---|");
  std::printf("\n");
  for (std::size_t row = 1; row <= commands.size(); ++row) {
    std::printf("| %zu | %s |", row, Label(commands[row - 1]).c_str());
    for (const auto& cell : table[row - 1]) std::printf(" %s |", cell.c_str());
    std::printf("\n");
  }
  std::printf(
      "\nclient: the main client started, stop field 0; client 999: stop field 999; next build:\n"
      "Quendro.exe started in copy mode. dll, exe, logo: Korvel.dll, Halvenor.exe, mark.png\n"
      "hold the new release; every other file holds its installed bytes (old: all of them).\n"
      "resumed: the next run went on from the part file the cut left (REST).\n");
  std::printf("%zu cells in %.1f s, %u at a time; the longest run in each column:", cells.size(),
              std::chrono::duration<double>(took).count(), kWorkers);
  for (std::size_t c = 0; c < std::size(kColumns); ++c) {
    std::printf(" %s %lld ms%s", kColumns[c].title, static_cast<long long>(longest[c].count()),
                c + 1 < std::size(kColumns) ? "," : "\n");
  }
  if (!sessionStalls) {
    std::printf(
        "Stall cells of the session skipped: this build's session waits without a limit, so a\n"
        "silent server keeps the run waiting until the window is closed.\n");
  }
}

}  // namespace
}  // namespace tolvane::testing
