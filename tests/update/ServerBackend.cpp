/*
 * Runs a Python FTP server for a test and steers it through files and command line arguments.
 * Content is written straight into the folder the server serves, while faults are collected as
 * arguments and take effect only when Start passes them on, so they must be set before it. Start
 * returns once the server has greeted or has been reported as failed. What the clients asked for
 * is read back afterwards from the command log in the same temporary folder.
 */
#include "tests/update/ServerBackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#ifndef FAULT_FTPD_PATH
#error "FAULT_FTPD_PATH must name fault-ftpd.py"
#endif

namespace tolvane::testing {

namespace {

// Each server of this program gets its own address, so that a new one never
// waits for the last one's port.
std::string NextAddress() {
  static int next = 0;
  const int host = 10 + next++ % 240;
  return "127.0.20." + std::to_string(host);
}

// True once something on address:21 greets with 220; false after 10 s.
bool WaitForGreeting(const std::string& address) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each try takes a new socket, since one whose connect has failed cannot be relied on for
    // another.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(21);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) {
      // Keeps a peer that accepts but stays silent from blocking recv forever. The deadline is
      // checked only between tries, so one begun just before it may still use these 5 seconds.
      timeval limit{5, 0};
      ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char reply[4] = {};
      // MSG_WAITALL gathers the three digits even if they arrive in pieces; a timeout or a closed
      // connection gives fewer and leads to another try.
      const ssize_t got = ::recv(s, reply, 3, MSG_WAITALL);
      ::close(s);
      if (got == 3 && std::string(reply, 3) == "220") return true;
    } else {
      ::close(s);
    }
    // Polling a starting server: it announces readiness by nothing but listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool PyftpdlibBackend::Available() {
  return ::geteuid() == 0 && std::filesystem::exists("/usr/bin/python3");
}

// Both clients call back into host while they work, so it must outlive this object.
PyftpdlibBackend::PyftpdlibBackend(FakeWindowHost& host)
    : address_(NextAddress()),
      session_(
          std::make_unique<net::BlockingFtpClient>(link_, [&host] { host.ProcessMessages(); })),
      probe_(std::make_unique<net::ProbeFtpClient>(
          link_, [&host] { host.ProcessMessages(); },
          [&host] { return host.ApplicationTerminated(); }, std::chrono::seconds(15))) {
  // The root must exist even if a test adds no file, because Start names it to the server.
  std::filesystem::create_directories(folder_.path() + "/root");
}

PyftpdlibBackend::~PyftpdlibBackend() {
  // The clients go first, while the server they may still be connected to is running.
  session_.reset();
  probe_.reset();
  server_.Stop();
}

void PyftpdlibBackend::AddFolder(const std::string& path) {
  // The path is appended as text, so it must begin with a slash: "/a" becomes root/a, but "a"
  // would become roota.
  std::filesystem::create_directories(folder_.path() + "/root" + path);
}

void PyftpdlibBackend::AddFile(const std::string& path, const std::string& content) {
  const std::filesystem::path host = folder_.path() + "/root" + path;
  std::filesystem::create_directories(host.parent_path());
  // Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
  // so the content is in the file on return; a second call for the same path replaces it.
  std::ofstream(host, std::ios::binary) << content;
}

void PyftpdlibBackend::BreakAfter(const std::string& path, std::size_t bytes) {
  faults_.push_back("--break");
  // BreakAfter("/a.bin", 100) adds the two arguments --break and /a.bin:100.
  faults_.push_back(path + ":" + std::to_string(bytes));
}

void PyftpdlibBackend::Truncate(const std::string& path, std::size_t bytes) {
  faults_.push_back("--truncate");
  faults_.push_back(path + ":" + std::to_string(bytes));
}

void PyftpdlibBackend::DropAfter(const std::string& path) {
  faults_.push_back("--drop-after");
  faults_.push_back(path);
}

void PyftpdlibBackend::Start() {
  // With no server started, nothing of this backend listens on the address.
  if (!reachable_) return;
  std::vector<std::string> args = {"/usr/bin/python3",
                                   FAULT_FTPD_PATH,
                                   address_,
                                   folder_.path() + "/root",
                                   "tolvane",
                                   password_,
                                   folder_.path() + "/commands.log"};
  // The faults follow the fixed arguments, in the order the test asked for them.
  args.insert(args.end(), faults_.begin(), faults_.end());
  server_.Start(std::move(args), folder_.path() + "/server.err");
  if (!WaitForGreeting(address_)) server_.Fail("the test FTP server did not come up");
}

// Counts USER lines, so a login that the server refuses counts too. Without a log the result is 0.
std::size_t PyftpdlibBackend::Logins() {
  std::ifstream in(folder_.path() + "/commands.log");
  std::size_t logins = 0;
  std::string line;
  while (std::getline(in, line)) logins += line.rfind("USER ", 0) == 0 ? 1 : 0;
  return logins;
}

std::vector<std::string> PyftpdlibBackend::Commands() {
  std::vector<std::string> result;
  std::ifstream in(folder_.path() + "/commands.log");
  std::string line;
  while (std::getline(in, line)) {
    // getline removes only the line feed, so the carriage return of an FTP line end is taken off
    // here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps the order of the log and drops all other commands. The verbs exclude each other, so a
    // line is added at most once.
    for (const char* verb : {"CWD ", "SIZE ", "REST ", "RETR "}) {
      if (line.rfind(verb, 0) == 0) result.push_back(line);
    }
  }
  return result;
}

}  // namespace tolvane::testing
