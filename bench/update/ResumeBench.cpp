// Bench: a 256 MiB main client whose download is cut at half (a server that drops
// the connection there: tests/update/fault-ftpd.py), then the next run, which goes
// on from the kept part file, against a fresh download of the same file. The
// native build's whole update run against vsftpd on loopback, and against a slow
// line (pyftpdlib at 40 MiB/s); bytes from the run log, time from the run's start
// to the launch of the main client.
//
// usage: resume_bench [ROUNDS]     (as root: vsftpd takes port 21)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/LocalFiles.h"
#include "bench/support/NativeRun.h"
#include "bench/support/ServerChild.h"
#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsBlock.h"
#include "update/Places.h"
#include "update/UpdateWindow.h"

#ifndef FTP_SERVER_SCRIPT
#error "FTP_SERVER_SCRIPT must name tests/ftpservers/ftp-server"
#endif
#ifndef FAULT_FTPD
#error "FAULT_FTPD must name tests/update/fault-ftpd.py"
#endif

namespace fs = std::filesystem;
using namespace tolvane;
using bench::AwaitListener;
using bench::SpawnChild;
using bench::WriteLocal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServer = "127.0.51.1";
constexpr const char* kCuttingServer = "127.0.51.2";
// A slow line: pyftpdlib sending at most 40 MiB a second.
constexpr const char* kSlowServer = "127.0.51.3";
constexpr int kSlowLine = 40 * 1024 * 1024;
constexpr const char* kPassphrase = "bench passphrase, not a secret";
constexpr platform::LocalDate kToday{2024, 3, 7};
constexpr std::int64_t kSize = 256LL * 1024 * 1024;
constexpr const char* kClient = "C:\\Ombrix\\Tessaline\\Halvenor.exe";

// The release: one list row naming a 256 MiB main client, a customer folder with
// nothing newer.
void Prepare(const fs::path& root, platform::PosixFileSystem& disk) {
  fs::create_directories(root / "Tessaline/bin");
  {
    std::ofstream big(root / "Tessaline/bin/Halvenor.exe", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::int64_t b = 0; b < kSize >> 20; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i + b) % 251);
      big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  std::ofstream(root / "Tessaline/UpGradeList.Txt", std::ios::binary)
      << "SPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\nFILE Halvenor.exe " << kSize
      << " 2023-11-05 14:30:10\r\n";
  fs::create_directories(root / "Tessaline/bin/CompanyCode/C001");
  std::ofstream(root / "Tessaline/bin/CompanyCode/C001/vercheck.txt") << "Tolvane=1.3\r\n";
  WriteLocal(disk, kClient, "MZ main client 1.0",
             platform::PackDosStamp({2022, 1, 1, 9, 0, 0}).value());
}

struct RunResult {
  double seconds = 0;    // start to the launch of the main client
  std::string download;  // the run log's line about the main client
};

// One update run against `server`.
RunResult RunOnce(platform::PosixFileSystem& disk, const std::string& server) {
  bench::NativeRun run(kToday);
  const std::string settingsText =
      "FtpIP=127.0.51.250\r\nFtpUserName=anonymous\r\nFtpPassWord=bench@\r\n"
      "CompanyCode=C001\r\nServerAddress=192.0.2.10\r\nServerPort=800\r\n";
  update::UpdateWindow window(run.Services(disk),
                              {{server},
                               settings::EncipherSettings(settingsText, kPassphrase) + "\r\n",
                               kPassphrase,
                               "1.3"});
  run.host.Attach(&window);
  Clock::time_point launchedAt;
  run.shell.onOpen = [&launchedAt](const testing::Launch&) { launchedAt = Clock::now(); };
  disk.DeleteFile(update::kRunLog);
  const Clock::time_point start = Clock::now();
  run.host.Run();
  RunResult result;
  result.seconds = std::chrono::duration<double>(launchedAt - start).count();
  const std::string log = disk.ReadWholeFile(update::kRunLog).value_or("");
  const std::size_t at = log.rfind("download /Tessaline/bin/Halvenor.exe");
  if (at != std::string::npos) {
    result.download = log.substr(at, log.find('\n', at) - at);
    while (!result.download.empty() && result.download.back() == '\r') result.download.pop_back();
  }
  return result;
}

std::int64_t PartLength(platform::PosixFileSystem& disk) {
  return fsutil::GetFileSizeByName(disk, update::PartFileOf(kClient));
}

// pyftpdlib on `address` serving `root`, with the given faults.
pid_t StartFaultFtpd(const std::string& address, const fs::path& root, const fs::path& log,
                     const std::vector<std::string>& faults) {
  std::vector<std::string> args = {"/usr/bin/python3", FAULT_FTPD, address,     root.string(),
                                   "anonymous",        "bench@",   log.string()};
  args.insert(args.end(), faults.begin(), faults.end());
  const pid_t pid = SpawnChild(std::move(args), "/dev/null", "/dev/null");
  // Up once something greets on port 21.
  AwaitListener(address, 21, 100);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (::geteuid() != 0) {
    std::printf("Not root: vsftpd needs port 21; skipped.\n");
    return 0;
  }
  const fs::path work =
      fs::temp_directory_path() / ("tolvane-resume-" + std::to_string(::getpid()));
  platform::PosixFileSystem disk((work / "disk").string(), "C:\\Work");
  Prepare(work / "server", disk);
  const std::string state = (work / "vsftpd").string();
  const std::string start = std::string(FTP_SERVER_SCRIPT) + " start vsftpd " + kServer + " " +
                            (work / "server").string() + " " + state + " >/dev/null";
  if (std::system(start.c_str()) != 0) {
    std::printf("vsftpd did not start (root needed)\n");
    fs::remove_all(work);
    return 1;
  }
  std::printf(
      "256 MiB main client, its download cut at half, then the next run\n"
      "(resumed) against a fresh download; vsftpd on loopback, %d rounds\n\n",
      rounds);
  const pid_t cutting =
      StartFaultFtpd(kCuttingServer, work / "server", work / "cut-commands.log",
                     {"--break", "/Tessaline/bin/Halvenor.exe:" + std::to_string(kSize / 2)});
  const pid_t slow = StartFaultFtpd(kSlowServer, work / "server", work / "slow-commands.log",
                                    {"--throttle", std::to_string(kSlowLine)});
  for (const auto& [server, line] : {std::pair<const char*, const char*>{kServer, "vsftpd"},
                                     {kSlowServer, "pyftpdlib at 40 MiB/s"}}) {
    for (int r = 0; r < rounds; ++r) {
      WriteLocal(disk, kClient, "MZ main client 1.0",
                 platform::PackDosStamp({2022, 1, 1, 9, 0, 0}).value());
      const RunResult cut = RunOnce(disk, kCuttingServer);
      const std::int64_t kept = PartLength(disk);
      const RunResult resumed = RunOnce(disk, server);
      std::printf("%s\ncut run:     kept %lld bytes; %s\n", line, static_cast<long long>(kept),
                  cut.download.c_str());
      std::printf("resumed run: %.3f s to the launch; %s\n", resumed.seconds,
                  resumed.download.c_str());
      WriteLocal(disk, kClient, "MZ main client 1.0",
                 platform::PackDosStamp({2022, 1, 1, 9, 0, 0}).value());
      const RunResult fresh = RunOnce(disk, server);
      std::printf("fresh run:   %.3f s to the launch; %s\n\n", fresh.seconds,
                  fresh.download.c_str());
    }
  }
  for (const pid_t pid : {cutting, slow}) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  std::system((std::string(FTP_SERVER_SCRIPT) + " stop " + state).c_str());
  fs::remove_all(work);
  return 0;
}
