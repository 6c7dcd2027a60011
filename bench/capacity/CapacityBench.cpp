// Bench: how many up-to-date update runs one vsftpd serves, and with --web one nginx
// over HTTPS beside it. For N = 1, 10, 100 and
// 500 clients, each a process of its own with its own installation (a rooted
// portable file system), all start at one moment and run the whole update run of
// the native build back to back for a fixed window: probe, login, list, customer
// folder (stop flag, version file), hand-off. The release is what gen writes.
//
// Prints, for each N: completed runs, runs per second (the runs that went all the
// way over the time until the last run ended), the median and 99th
// percentile of a run's time, the runs that did not go all the way (with the first
// failure each one logged), the CPU time of vsftpd
// (the server and all its session processes, from /proc) per run and as runs per CPU
// second, and the clients' CPU per run. Loopback only; the clients share the
// machine's cores with the server, so where the clients' CPU per run is the larger,
// they and not the server limit the runs per second.
//
// usage: capacity_bench [SECONDS_PER_N] [--system-account] [--web]   (as root: port 21)
//
// With --system-account the clients log in as a system account of this machine
// (made for the bench and removed after it, its password hashed as the system
// hashes passwords, checked by vsftpd through PAM), as a publisher's server
// would have them; without it, anonymously.
//
// With --web, the same table follows for the same release on nginx (one worker
// process, as one server core) over HTTPS on 127.0.70.51:8443, under a host name
// and a test authority this machine trusts and resolves while the bench runs
// (tests/httpservers/test-authority.sh): each client's settings name it as
// UpdateUrl and its FTP server is an address where nothing listens, so a run counts
// only when it went all the way over HTTPS. The clients are the program's own web
// transport (HttpSession and HttpProbe over libcurl, one kept-alive connection a
// run, as WinHTTP keeps one). nginx's CPU is its master's and its worker's, from
// /proc.

#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/NativeRun.h"
#include "bench/support/ServerChild.h"
#include "fsutil/FileHelpers.h"
#include "platform/DosStamp.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsBlock.h"
#include "tools/publish/FileIo.h"
#include "tools/publish/ListWriter.h"
#include "tools/publish/ReleaseScan.h"
#include "update/Places.h"
#include "update/UpdateWindow.h"

namespace fs = std::filesystem;
using namespace tolvane;
using bench::AwaitListener;
using bench::SpawnChild;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServer = "127.0.70.50";
constexpr const char* kWebServer = "127.0.70.51";
constexpr const char* kWebName = "capacity-bench.tolvane.test";
// The FTP server of the web runs: nothing listens there, so a run that could not
// use the web server fails at once instead of updating over FTP.
constexpr const char* kNoServer = "127.0.70.52";
constexpr const char* kPassphrase = "bench passphrase, not a secret";
constexpr platform::LocalDate kToday{2026, 12, 16};
constexpr int kMaxClients = 500;
constexpr int kMaxRunsPerClient = 2000;

struct Published {
  const char* serverPath;
  std::size_t size;
};

const Published kFiles[] = {{"/Tessaline/Halvenor.exe", 400000},
                            {"/Tessaline/readme.txt", 700},
                            {"/Tessaline/bin/Tessaline.dll", 120000},
                            {"/Tessaline/bin/skin.dat", 30000}};

void WriteHost(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The server's tree: the release, its list as gen writes it, the customer folder.
std::vector<publish::ManifestEntry> PublishRelease(const fs::path& root) {
  for (const Published& f : kFiles) WriteHost(root / (f.serverPath + 1), std::string(f.size, 'x'));
  const std::string mapping =
      "/Tessaline/ = C:\\Ombrix\\Tessaline\\\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n";
  const publish::FolderMapping folders = publish::ParseFolderMapping(mapping, "mapping");
  const publish::GeneratedList list = publish::GenerateList(
      publish::ScanRelease(root.string(), folders), folders, publish::ZoneClock("UTC"), {});
  publish::WriteFileBytes((root / "Tessaline/UpGradeList.Txt").string(), list.text);
  const fs::path customer = root / "Tessaline/CompanyCode/C001";
  // Set, so that a run that shows it has logged in, read the list and reached the
  // customer folder; a run that could not connect launches the main client too.
  WriteHost(customer / "StopCheck.txt", "stop");
  WriteHost(customer / "vercheck.txt", "Tolvane=1.3\r\n");
  WriteHost(customer / "mark.png", "logo");
  return list.manifest;
}

// An installation that matches the release, its logo fetched today.
void Install(platform::PosixFileSystem& disk, const std::vector<publish::ManifestEntry>& manifest) {
  const auto place = [&disk](const std::string& path, std::size_t size, std::uint32_t stamp) {
    fsutil::MakeDirChain(disk, path);
    disk.CreateOrTruncate(path)->Close();
    fs::resize_file(disk.HostPath(path), size);
    disk.SetLocalDosStamp(path, stamp);
  };
  for (const publish::ManifestEntry& e : manifest) {
    int y, mo, d, h, mi, s;
    std::sscanf(e.stamp.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    place(e.localPath, static_cast<std::size_t>(e.size),
          *platform::PackDosStamp({y, mo, d, h, mi, s}));
  }
  place("C:\\Ombrix\\Tessaline\\mark.png", 4,
        *platform::PackDosStamp({kToday.year, kToday.month, kToday.day, 8, 0, 0}));
}

struct RunOutcome {
  double seconds = 0;   // from the window's creation to the main client's launch
  std::string failure;  // empty when the run went all the way (launch with the stop flag)
};

// The first failure the run logged, without its time.
std::string LoggedFailure(platform::PosixFileSystem& disk) {
  const std::string log = disk.ReadWholeFile(update::kRunLog).value_or("");
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = std::min(log.find_first_of("\r\n", start), log.size());
    const std::string line = log.substr(start, end - start);
    if (line.find("fail") != std::string::npos) return line.size() > 24 ? line.substr(24) : line;
    start = end + 1;
  }
  return "no failure logged";
}

RunOutcome RunOnce(platform::PosixFileSystem& disk, const std::string& settingsBlock, bool web) {
  disk.DeleteFile(update::kRunLog);
  bench::NativeRun run(kToday);
  update::UpdateWindow window(web ? run.WebServices(disk) : run.Services(disk),
                              {{web ? kNoServer : kServer}, settingsBlock, kPassphrase, "1.3"});
  run.host.Attach(&window);
  const Clock::time_point start = Clock::now();
  run.host.Run();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const bool complete = run.shell.launches.size() == 1 && run.host.errors.empty() &&
                        window.run().stopFlag() && (!web || run.transports.OnWeb());
  if (complete) return {seconds, ""};
  if (web && !run.transports.OnWeb()) return {seconds, "web: " + run.transports.WebFailure()};
  return {seconds, LoggedFailure(disk)};
}

// A client process: waits for the start, then runs until the deadline.
[[noreturn]] void Client(const fs::path& installation, int startFd, double windowSeconds,
                         const std::string& settingsBlock, bool web, const fs::path& results) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  platform::PosixFileSystem disk(installation.string(), "C:\\Work");
  char byte;
  while (::read(startFd, &byte, 1) < 0) {
  }
  const Clock::time_point opened = Clock::now();
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(windowSeconds));
  std::string out;
  for (int i = 0; i < kMaxRunsPerClient && Clock::now() < deadline; ++i) {
    const RunOutcome run = RunOnce(disk, settingsBlock, web);
    const double ended = std::chrono::duration<double>(Clock::now() - opened).count();
    out += std::to_string(ended) + "\t" + std::to_string(run.seconds) + "\t" + run.failure + "\n";
  }
  std::ofstream(results) << out;
  ::_exit(0);
}

struct ProcStat {
  pid_t parent = 0;
  double ticks = 0;  // utime + stime + cutime + cstime
};

// A whole small file, read with plain calls: a process may end while its /proc
// file is read, which is no error here.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Every process's parent and CPU ticks, its reaped children's included.
std::map<pid_t, ProcStat> ReadProcesses() {
  std::map<pid_t, ProcStat> processes;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string text = ReadProcFile(std::string("/proc/") + entry->d_name + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) continue;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // From the state on: state ppid ... utime(11) stime(12) cutime(13) cstime(14).
    if (f.size() < 15) continue;
    processes[std::stoi(entry->d_name)] = {
        static_cast<pid_t>(std::stol(f[1])),
        std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])};
  }
  if (proc) ::closedir(proc);
  return processes;
}

bool DescendsFrom(const std::map<pid_t, ProcStat>& processes, pid_t pid, pid_t root) {
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (pid == root) return true;
    const auto found = processes.find(pid);
    if (found == processes.end()) return false;
    pid = found->second.parent;
  }
  return pid == root;
}

// CPU seconds of the server and every process below it (vsftpd's sessions start
// sessions of their own, so they are found by parent, not by group): each tick
// counted once, in the process itself or in the one that reaped it.
double TreeCpuSeconds(pid_t root, std::size_t* below = nullptr) {
  const auto processes = ReadProcesses();
  double ticks = 0;
  std::size_t count = 0;
  for (const auto& [pid, stat] : processes) {
    if (!DescendsFrom(processes, pid, root)) continue;
    ticks += stat.ticks;
    count += pid == root ? 0 : 1;
  }
  if (below != nullptr) *below = count;
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Waits, at most 20 s, until the server's sessions have ended and been reaped.
void WaitForIdleServer(pid_t root) {
  for (int i = 0; i < 400; ++i) {
    std::size_t sessions = 0;
    TreeCpuSeconds(root, &sessions);
    if (sessions == 0) return;
    ::usleep(50000);  // sessions end on their own, announced by nothing we can wait on
  }
}

// The server's CPU time, exact, from a cpuacct control group it and every
// process it forks belong to; without one, from /proc as above.
class ServerCpu {
 public:
  // useGroup: false for a server whose processes are already forked (nginx's worker
  // would stay outside the group); /proc finds them by parent.
  explicit ServerCpu(pid_t server, bool useGroup = true) : server_(server) {
    if (!useGroup) return;
    const std::string group =
        "/sys/fs/cgroup/cpuacct/tolvane-capacity-" + std::to_string(::getpid());
    if (::mkdir(group.c_str(), 0755) != 0) return;
    std::ofstream(group + "/cgroup.procs") << server;
    if (!ReadProcFile(group + "/cgroup.procs").empty()) group_ = group;
  }
  ~ServerCpu() {
    if (!group_.empty()) ::rmdir(group_.c_str());
  }
  ServerCpu(const ServerCpu&) = delete;
  ServerCpu& operator=(const ServerCpu&) = delete;

  double Seconds() const {
    if (group_.empty()) return TreeCpuSeconds(server_);
    return std::atof(ReadProcFile(group_ + "/cpuacct.usage").c_str()) / 1e9;
  }
  const char* Source() const { return group_.empty() ? "/proc" : "its cpuacct group"; }

 private:
  pid_t server_;
  std::string group_;
};

// The system account of --system-account, and its password (a bench's, not a secret).
constexpr const char* kAccount = "tolvanebench";
constexpr const char* kAccountPassword = "bench-only-password";

// Makes the account (the release's folder as its home, where vsftpd shuts its
// sessions in; a login shell, as vsftpd's PAM rules want) and sets its password
// through chpasswd, hashed as this system hashes passwords.
bool MakeAccount(const fs::path& home) {
  std::system((std::string("userdel ") + kAccount + " >/dev/null 2>&1").c_str());
  const std::string add = "useradd -M -d '" + home.string() + "' -s /bin/bash " + kAccount;
  if (std::system(add.c_str()) != 0) return false;
  const std::string set =
      std::string("echo '") + kAccount + ":" + kAccountPassword + "' | chpasswd";
  return std::system(set.c_str()) == 0;
}

void RemoveAccount() { std::system((std::string("userdel ") + kAccount).c_str()); }

// A server in the foreground as a child, its standard error to `errors`, once it
// listens on address:port. Returns its process id, or -1 when it never listened.
pid_t StartServer(std::vector<std::string> args, const fs::path& errors, const char* address,
                  int port) {
  const pid_t pid = SpawnChild(std::move(args), "/dev/null", errors.string());
  if (pid > 0 && AwaitListener(address, port, 200)) return pid;
  if (pid > 0) ::kill(pid, SIGKILL);
  return -1;
}

// vsftpd as tests/ftpservers/ftp-server runs it (anonymous, read only), or with the
// system account (its sessions in the release's folder), but with no limit of
// connections per address: every client here comes from 127.0.0.1, while each
// stands for another customer. Returns its process id, or -1.
pid_t StartVsftpd(const fs::path& root, const fs::path& state, bool systemAccount) {
  fs::create_directories(state / "empty");
  const fs::path conf = state / "vsftpd.conf";
  std::ofstream config(conf);
  config << "listen=YES\nlisten_address=" << kServer << "\nlisten_port=21\nbackground=NO\n";
  if (systemAccount) {
    config << "anonymous_enable=NO\nlocal_enable=YES\npam_service_name=vsftpd\n"
              "chroot_local_user=YES\n";
  } else {
    config << "anonymous_enable=YES\nno_anon_password=NO\nanon_root=" << root.string()
           << "\nftp_username=daemon\nlocal_enable=NO\n";
  }
  config << "write_enable=NO\nsecure_chroot_dir=" << (state / "empty").string()
         << "\nseccomp_sandbox=NO\nxferlog_enable=NO\nmax_per_ip=0\nmax_clients=0\n";
  config.close();
  return StartServer({"/usr/sbin/vsftpd", conf.string()}, state / "log", kServer, 21);
}

// The test authority and the host name of --web, undone by UntrustWebServer.
bool TrustWebServer(const fs::path& tls) {
  fs::create_directories(tls);
  const std::string script =
      std::string(TOLVANE_SOURCE_DIR) + "/tests/httpservers/test-authority.sh";
  const std::string command = "cd '" + tls.string() + "' && bash -c '. \"" + script +
                              "\" && authority ca && server_certificate server ca " + kWebName +
                              " && trust_test_authority " + kWebServer + " ca.crt " + kWebName +
                              "'";
  return std::system(command.c_str()) == 0;
}

void UntrustWebServer() {
  const std::string script =
      std::string(TOLVANE_SOURCE_DIR) + "/tests/httpservers/test-authority.sh";
  std::system(
      ("bash -c '. \"" + script + "\" && untrust_test_authority " + kWebServer + "'").c_str());
}

// nginx serving the release over HTTPS with one worker process and room for every
// client at once, its master in the foreground so that its CPU and its worker's are
// found below our child. Returns the master's process id, or -1.
pid_t StartNginx(const fs::path& root, const fs::path& state, const fs::path& tls) {
  fs::create_directories(state);
  const fs::path conf = state / "nginx.conf";
  std::ofstream config(conf);
  config << "daemon off;\nmaster_process on;\nworker_processes 1;\nworker_rlimit_nofile 8192;\n"
         << "pid " << (state / "nginx.pid").string() << ";\nerror_log "
         << (state / "error.log").string() << ";\nevents { worker_connections 4096; }\n"
         << "http {\n  access_log off;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    config << "  " << temp << "_temp_path " << (state / temp).string() << ";\n";
  }
  config << "  types { }\n  default_type application/octet-stream;\n  sendfile on;\n"
         << "  server {\n    listen " << kWebServer << ":8443 ssl backlog=4096;\n"
         << "    ssl_certificate " << (tls / "server.crt").string() << ";\n"
         << "    ssl_certificate_key " << (tls / "server.key").string() << ";\n"
         << "    root " << root.string() << ";\n  }\n}\n";
  config.close();
  return StartServer({"/usr/sbin/nginx", "-c", conf.string(), "-p", state.string()},
                     state / "stderr.log", kWebServer, 8443);
}

// CPU seconds of this process's children that have ended and been reaped.
double ReapedCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  const std::size_t at =
      std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
  return sorted[at];
}

// For 1, 10, 100 and 500 clients starting together: runs, runs per second, a run's
// time, the runs that did not go all the way and the server's CPU per run.
void Measure(const fs::path& work, pid_t server, const ServerCpu& serverCpu, double window,
             const std::string& settingsBlock, bool web) {
  std::printf("%8s %7s %9s %11s %11s %7s %12s %14s %14s %14s\n", "clients", "runs", "runs/s",
              "median ms", "p99 ms", "failed", "server CPU s", "server ms/run", "runs/CPU s",
              "client ms/run");
  for (const int clients : {1, 10, 100, 500}) {
    int gate[2];
    if (::pipe(gate) != 0) return;
    const fs::path results = work / ((web ? "web-results-" : "results-") + std::to_string(clients));
    fs::create_directories(results);
    const double cpuBefore = serverCpu.Seconds();
    const double clientsBefore = ReapedCpuSeconds();
    std::vector<pid_t> children;
    std::fflush(stdout);
    for (int i = 0; i < clients; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(gate[1]);
        Client(work / "clients" / std::to_string(i), gate[0], window, settingsBlock, web,
               results / std::to_string(i));
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    // Every client is waiting at the gate before it opens.
    ::usleep(static_cast<useconds_t>(200000 + clients * 2000));
    const Clock::time_point opened = Clock::now();
    ::close(gate[1]);

    const Clock::time_point limit = opened + std::chrono::seconds(static_cast<int>(window) + 60);
    std::size_t left = children.size();
    while (left > 0 && Clock::now() < limit) {
      int status = 0;
      const pid_t done = ::waitpid(-1, &status, WNOHANG);
      if (done > 0) {
        --left;
      } else {
        ::usleep(20000);  // polling our own children, whose end nothing else announces
      }
    }
    for (const pid_t pid : children) ::kill(pid, SIGKILL);
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (web) {
      ::usleep(300000);  // the worker closes the last connections; it never ends itself
    } else {
      WaitForIdleServer(server);
    }
    const double cpu = serverCpu.Seconds() - cpuBefore;
    // The clients share the machine's cores with the server: what a run cost them.
    const double clientCpu = ReapedCpuSeconds() - clientsBefore;

    std::vector<double> times;
    std::map<std::string, int> failures;
    int failed = 0;
    double lastEnd = 0;  // when the last run ended, from the start
    for (int i = 0; i < clients; ++i) {
      std::ifstream in(results / std::to_string(i));
      std::string line;
      while (std::getline(in, line)) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        lastEnd = std::max(lastEnd, std::stod(line.substr(0, first)));
        times.push_back(std::stod(line.substr(first + 1, second - first - 1)));
        if (second + 1 < line.size()) {
          ++failed;
          ++failures[line.substr(second + 1)];
        }
      }
    }
    std::sort(times.begin(), times.end());
    const double runs = static_cast<double>(times.size()) - failed;
    std::printf("%8d %7zu %9.1f %11.1f %11.1f %7d %12.2f %14.2f %14.0f %14.2f\n", clients,
                times.size(), lastEnd > 0 ? runs / lastEnd : 0.0, Percentile(times, 0.5) * 1000,
                Percentile(times, 0.99) * 1000, failed, cpu, runs > 0 ? cpu * 1000 / runs : 0.0,
                cpu > 0 ? runs / cpu : 0.0,
                times.empty() ? 0.0 : clientCpu * 1000 / static_cast<double>(times.size()));
    for (const auto& [reason, count] : failures) {
      std::printf("%10s %d runs: %s\n", "failed:", count, reason.c_str());
    }
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double window = 5.0;
  bool systemAccount = false;
  bool web = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--system-account") {
      systemAccount = true;
    } else if (std::string(argv[i]) == "--web") {
      web = true;
    } else {
      window = std::clamp(std::atof(argv[i]), 1.0, 60.0);
    }
  }
  if (::geteuid() != 0) {
    std::printf("Not root: vsftpd needs port 21; nothing measured.\n");
    return 0;
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const fs::path work =
      fs::temp_directory_path() / ("tolvane-capacity-" + std::to_string(::getpid()));
  const fs::path serverRoot = work / "server";
  fs::create_directories(serverRoot);
  // Readable for vsftpd's unprivileged sessions; vsftpd refuses a writable root.
  for (const fs::path& p : {work, serverRoot}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  const auto manifest = PublishRelease(serverRoot);
  std::printf("Preparing %d installations...\n", kMaxClients);
  std::fflush(stdout);
  for (int i = 0; i < kMaxClients; ++i) {
    platform::PosixFileSystem disk((work / "clients" / std::to_string(i)).string(), "C:\\Work");
    Install(disk, manifest);
  }
  const std::string login =
      systemAccount
          ? std::string("FtpUserName=") + kAccount + "\r\nFtpPassWord=" + kAccountPassword + "\r\n"
          : std::string("FtpUserName=anonymous\r\nFtpPassWord=bench@\r\n");
  const std::string settingsBlock =
      settings::EncipherSettings("FtpIP=127.0.70.250\r\n" + login +
                                     "CompanyCode=C001\r\nServerAddress=192.0.2.10\r\n"
                                     "ServerPort=800\r\n",
                                 kPassphrase) +
      "\r\n";

  if (systemAccount && !MakeAccount(serverRoot)) {
    std::printf("the system account could not be made\n");
    fs::remove_all(work);
    return 1;
  }
  const pid_t server = StartVsftpd(serverRoot, work / "vsftpd", systemAccount);
  if (server < 0) {
    std::printf("vsftpd did not start\n");
    if (systemAccount) RemoveAccount();
    fs::remove_all(work);
    return 1;
  }
  std::optional<ServerCpu> serverCpu(server);

  std::printf(
      "Up-to-date runs against one vsftpd, all clients starting at once, %.0f s each,\n"
      "logging in %s (vsftpd's CPU time from %s)\n",
      window, systemAccount ? "as a system account through PAM" : "anonymously",
      serverCpu->Source());
  Measure(work, server, *serverCpu, window, settingsBlock, false);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  serverCpu.reset();
  if (web) {
    // The same release and login, with the web server named first.
    const std::string webSettings =
        settings::EncipherSettings("FtpIP=127.0.70.250\r\n" + login +
                                       "CompanyCode=C001\r\nServerAddress=192.0.2.10\r\n"
                                       "ServerPort=800\r\nUpdateUrl=https://" +
                                       kWebName + ":8443/\r\n",
                                   kPassphrase) +
        "\r\n";
    const pid_t nginx =
        TrustWebServer(work / "tls") ? StartNginx(serverRoot, work / "nginx", work / "tls") : -1;
    if (nginx < 0) {
      std::printf("nginx did not start\n");
    } else {
      const ServerCpu nginxCpu(nginx, false);
      std::printf(
          "\nThe same against one nginx over HTTPS (one worker process; its CPU time from"
          " %s)\n",
          nginxCpu.Source());
      Measure(work, nginx, nginxCpu, window, webSettings, true);
      ::kill(nginx, SIGTERM);
      ::waitpid(nginx, nullptr, 0);
    }
    UntrustWebServer();
  }
  if (systemAccount) RemoveAccount();
  fs::remove_all(work);
  return 0;
}
