// Bench: an up-to-date update run (nothing to download, the customer folder
// present) of the native build against vsftpd behind a relay that adds a fixed
// round-trip delay, and the interpreter's cost over long lists.
//
// Prints, for each delay, the FTP commands the run sent before it launched the
// main client, the round trips they cost, and the time from the window's creation
// to the launch as a multiple of round trips x delay (1.0 would be the network's
// bound). Round trips: one a command; one more a RETR, because vsftpd sends its
// final reply only once the client has closed the data connection, which crosses
// the relay again; half a one for each greeting. The relay does not delay TCP's
// own handshakes. The run at 0 ms gives the cost that does not depend on the
// delay (our work, vsftpd's, the relay's); "excess" is the ratio of what the
// delay added to the bound.
//
// usage: update_run_bench [RUNS]     (as root: vsftpd and the relay take port 21)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/LocalFiles.h"
#include "bench/support/NativeRun.h"
#include "bench/support/ServerChild.h"
#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsBlock.h"
#include "testkit/FakeFtp.h"
#include "testkit/AsciiLocale.h"
#include "testkit/FakeCodeTrust.h"
#include "testkit/FakeShell.h"
#include "testkit/FakeWindowHost.h"
#include "testkit/FixedClock.h"
#include "update/ListInterpreter.h"
#include "update/UpdateWindow.h"

#ifndef BENCH_SOURCE_DIR
#error "BENCH_SOURCE_DIR must name bench/update"
#endif
#ifndef FTP_SERVER_SCRIPT
#error "FTP_SERVER_SCRIPT must name tests/ftpservers/ftp-server"
#endif

namespace fs = std::filesystem;
using namespace tolvane;
using bench::SpawnChild;
using bench::WriteLocal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServer = "127.0.50.1";
constexpr const char* kRelay = "127.0.50.2";
constexpr const char* kPassphrase = "bench passphrase, not a secret";
constexpr platform::LocalDate kToday{2024, 3, 7};

std::uint32_t DosStamp(int y, int mo, int d, int h, int mi, int s) {
  return platform::PackDosStamp({y, mo, d, h, mi, s}).value();
}

void WriteHost(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A child process that dies with this one, its output and errors to `output`.
pid_t Spawn(std::vector<std::string> args, const std::string& output) {
  return SpawnChild(std::move(args), output, output);
}

void StopChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

bool WaitForLine(const std::string& file, const std::string& text) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find(text) != std::string::npos) return true;
    // Waiting for another process to start: it tells us by nothing but a line.
    ::usleep(20000);
  }
  return false;
}

struct Listed {
  const char* name;
  std::string content;
};

// The release on the server and the installation that matches it.
void Prepare(const fs::path& serverRoot, platform::PosixFileSystem& disk) {
  const std::vector<Listed> files = {{"Halvenor.exe", std::string(400000, 'h')},
                                     {"readme.txt", "read me"},
                                     {"Tessaline.dll", std::string(120000, 'd')},
                                     {"skin.dat", std::string(30000, 's')}};
  std::string list = "SPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\n";
  for (const auto& f : files) {
    WriteHost(serverRoot / "Tessaline/bin" / f.name, f.content);
    list += std::string("FILE ") + f.name + " " + std::to_string(f.content.size()) +
            " 2023-11-05 14:30:10\r\n";
    WriteLocal(disk, std::string("C:\\Ombrix\\Tessaline\\") + f.name, f.content,
               DosStamp(2023, 11, 5, 14, 30, 10));
  }
  list += "MKDIR C:\\Ombrix\\Tessaline\\logs\\\r\n";
  WriteHost(serverRoot / "Tessaline/UpGradeList.Txt", list);
  const fs::path customer = serverRoot / "Tessaline/CompanyCode/C001";
  WriteHost(customer / "StopCheck.txt", "");
  WriteHost(customer / "vercheck.txt", "Tolvane=1.3\r\n");
  WriteHost(customer / "mark.png", "logo");
  // Fetched today already: the run asks nothing about it.
  WriteLocal(disk, "C:\\Ombrix\\Tessaline\\mark.png", "logo",
             DosStamp(kToday.year, kToday.month, kToday.day, 8, 0, 0));
}

struct RunResult {
  double seconds = 0;
  std::vector<std::string> commands;  // sent before the launch
  std::vector<double> offsets;        // their times from the start, in seconds
  bool launched = false;
};

RunResult RunOnce(platform::PosixFileSystem& disk, const std::string& relayLog) {
  bench::NativeRun run(kToday);
  testing::FakeWindowHost& host = run.host;
  testing::FakeShell& shell = run.shell;
  const std::string settingsText =
      "FtpIP=127.0.50.250\r\nFtpUserName=anonymous\r\nFtpPassWord=bench@\r\n"
      "CompanyCode=C001\r\nServerAddress=192.0.2.10\r\nServerPort=800\r\n";
  update::UpdateWindow window(run.Services(disk),
                              {{kRelay},
                               settings::EncipherSettings(settingsText, kPassphrase) + "\r\n",
                               kPassphrase,
                               "1.3"});
  host.Attach(&window);

  Clock::time_point launchedAt;
  shell.onOpen = [&launchedAt](const testing::Launch&) { launchedAt = Clock::now(); };
  // Emptied, not removed: the relay keeps it open for appending.
  std::ofstream(relayLog, std::ios::trunc).close();
  const Clock::time_point start = Clock::now();
  host.Run();

  RunResult result;
  result.launched =
      shell.launches.size() == 1 && shell.launches[0].file == "Vossik.exe" && host.errors.empty();
  result.seconds = std::chrono::duration<double>(launchedAt - start).count();
  const double startMono = std::chrono::duration<double>(start.time_since_epoch()).count();
  const double launchMono = std::chrono::duration<double>(launchedAt.time_since_epoch()).count();
  std::ifstream in(relayLog);
  double when = 0;
  std::string command;
  while (in >> when && std::getline(in, command)) {
    if (when <= launchMono) {
      result.commands.push_back(command.substr(1));
      result.offsets.push_back(when - startMono);
    }
  }
  return result;
}

void NetworkBench(int runs) {
  const fs::path work = fs::temp_directory_path() / ("tolvane-bench-" + std::to_string(::getpid()));
  const fs::path serverRoot = work / "server";
  fs::create_directories(serverRoot);
  platform::PosixFileSystem disk((work / "disk").string(), "C:\\Work");
  Prepare(serverRoot, disk);

  const std::string state = (work / "vsftpd").string();
  const std::string start = std::string(FTP_SERVER_SCRIPT) + " start vsftpd " + kServer + " " +
                            serverRoot.string() + " " + state + " >/dev/null";
  if (std::system(start.c_str()) != 0) {
    std::printf("vsftpd did not start (root needed)\n");
    fs::remove_all(work);
    return;
  }

  std::printf("Up-to-date run against vsftpd through a delaying relay (%d runs each)\n", runs);
  std::printf("%8s %9s %12s %11s %12s %8s %8s\n", "delay", "commands", "round trips", "bound (ms)",
              "median (ms)", "ratio", "excess");
  double baseline = 0;
  for (const int delayMs : {0, 1, 20}) {
    const std::string relayLog = (work / "relay.log").string();
    const std::string relayOut = (work / "relay.out").string();
    fs::remove(relayOut);
    const pid_t relay =
        Spawn({"/usr/bin/python3", std::string(BENCH_SOURCE_DIR) + "/delay-relay.py", kRelay,
               kServer, std::to_string(delayMs), relayLog},
              relayOut);
    if (!WaitForLine(relayOut, "ready")) {
      std::printf("the relay did not start\n");
      StopChild(relay);
      continue;
    }
    std::vector<double> times;
    RunResult last;
    for (int i = 0; i < runs; ++i) {
      last = RunOnce(disk, relayLog);
      if (!last.launched || last.commands.empty()) {
        std::printf("run %d did not reach the server or launch the main client\n", i);
      }
      times.push_back(last.seconds);
    }
    StopChild(relay);
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    double roundTrips = 0;
    for (const auto& c : last.commands) roundTrips += c.rfind("RETR ", 0) == 0 ? 2 : 1;
    for (const auto& c : last.commands) roundTrips += c.rfind("USER ", 0) == 0 ? 0.5 : 0;
    const double bound = roundTrips * delayMs / 1000.0;
    if (delayMs == 0) {
      baseline = median;
      std::printf("%6d ms %9zu %12.1f %11s %12.1f %8s %8s\n", delayMs, last.commands.size(),
                  roundTrips, "-", median * 1000, "-", "-");
    } else {
      std::printf("%6d ms %9zu %12.1f %11.1f %12.1f %8.2f %8.2f\n", delayMs, last.commands.size(),
                  roundTrips, bound * 1000, median * 1000, median / bound,
                  (median - baseline) / bound);
    }
    if (std::getenv("BENCH_VERBOSE") != nullptr) {
      for (std::size_t k = 0; k < last.commands.size(); ++k) {
        std::printf("    %8.1f ms  %s\n", last.offsets[k] * 1000, last.commands[k].c_str());
      }
      std::printf("    %8.1f ms  (launch)\n", last.seconds * 1000);
    }
  }
  std::system((std::string(FTP_SERVER_SCRIPT) + " stop " + state).c_str());
  fs::remove_all(work);
}

// The interpreter over lists of n lines that it reads but need not act on, with
// the window's message pump a no-op: linear time shows as a constant cost a line.
void InterpreterBench() {
  const fs::path work =
      fs::temp_directory_path() / ("tolvane-bench-list-" + std::to_string(::getpid()));
  platform::PosixFileSystem disk((work / "disk").string(), "C:\\Work");
  testing::FakeWindowHost host;
  testing::FakeShell shell;
  testing::FixedClock clock(kToday);
  testing::AsciiLocale locale;
  testing::FakeCodeTrust trust;
  testing::FakeFtpServer server;
  testing::FakeServerSession session(server, nullptr);
  testing::FakeServerProbe probe(server);
  const update::FreshnessCheck freshness(disk, locale);
  update::Gauge gauge(host);
  update::MessagePacer pacer(host, clock);
  std::printf("\nInterpreter over long lists (SPATH/CPATH/comment lines)\n");
  std::printf("%10s %10s %12s\n", "lines", "ms", "ns a line");
  for (const int n : {250000, 500000, 1000000, 2000000}) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      text += i % 3 == 0   ? "SPATH /Tessaline/bin\r\n"
              : i % 3 == 1 ? "CPATH C:\\Ombrix\\Tessaline\r\n"
                           : "REM a line the interpreter skips\r\n";
    }
    const auto t0 = Clock::now();
    update::PendingLines lines(std::move(text));
    update::DownloadQueue queue;
    update::InterpretList(lines, queue, freshness, disk, gauge, pacer);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("%10d %10.1f %12.1f\n", n, ms, ms * 1e6 / n);
  }
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (::geteuid() == 0) {
    NetworkBench(runs);
  } else {
    std::printf("Not root: the network bench needs port 21; skipped.\n");
  }
  InterpreterBench();
  return 0;
}
