/*
 * Builds a web server's folder and command line, runs it, and turns its access log into the
 * FTP-like commands that scenarios compare. Files go below root in a temporary folder, while
 * faults and the password are only collected until Start passes them on, so they have to be set
 * before it. The transports call back into the host to process messages and to learn whether the
 * application has ended. Afterwards Commands, Paths and Logins each read the log through Requests,
 * which first waits for it to settle.
 */
#include "tests/update/WebBackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/curl/CurlHttpClient.h"
#include "update/Places.h"

#ifndef FAULT_HTTPD_PATH
#error "FAULT_HTTPD_PATH must name fault-httpd.py"
#endif

namespace tolvane::testing {

namespace {

// An unset variable reads as an empty one, so callers need only test for empty; a std::string must
// not be built from the null pointer getenv gives.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Each server gets a port of its own, so that a new one never meets the last
// one's connections.
int NextPort() {
  // Counts on for the whole test program: 20100, 20101 and so on up to 20499, then 20100 again on
  // the 401st call.
  static int next = 0;
  return 20100 + next++ % 400;
}

// True once something accepts connections on address:port; false after 10 s.
bool WaitForListener(const std::string& address, int port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each attempt uses a new socket, because one whose connect has failed cannot be relied on for
    // another try.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
    ::close(s);
    if (up) return true;
    // Polling a starting server: it announces readiness by nothing but listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

bool WebBackend::Available() {
  return ::geteuid() == 0 && std::filesystem::exists("/usr/sbin/nginx") &&
         !Environment("TOLVANE_WEB_RUN_ADDRESS").empty() &&
         !Environment("TOLVANE_WEB_RUN_NAME").empty() &&
         !Environment("TOLVANE_WEB_RUN_TLS").empty();
}

// The members are initialised in the order the class declares them, which matters here: both FTP
// clients take link_, webProbe_ takes webSession_, and transports_ takes all four clients.
WebBackend::WebBackend(FakeWindowHost& host, bool secure)
    : secure_(secure),
      address_(Environment("TOLVANE_WEB_RUN_ADDRESS")),
      port_(NextPort()),
      ftpSession_(link_, [&host] { host.ProcessMessages(); }),
      ftpProbe_(
          link_, [&host] { host.ProcessMessages(); },
          [&host] { return host.ApplicationTerminated(); }, std::chrono::seconds(15)),
      webSession_(
          [](const platform::HttpWaits& waits) {
            return std::make_unique<platform::CurlHttpClient>(waits);
          },
          [&host] { host.ProcessMessages(); }, [&host] { return host.ApplicationTerminated(); }),
      webProbe_(webSession_,
                std::string(update::kServerProductFolder) + "/" + update::kServerUpgradeList),
      transports_(ftpProbe_, ftpSession_, &webProbe_, &webSession_) {
  std::filesystem::create_directories(folder_.path() + "/root");
}

// Ends the server while the transports still exist; member destruction alone would take them down
// first.
WebBackend::~WebBackend() { server_.Stop(); }

void WebBackend::AddFolder(const std::string& path) {
  // The path must begin with a slash, as "/Tessaline" does. It is joined as text because the
  // filesystem library's / operator would let an absolute path replace the root.
  std::filesystem::create_directories(folder_.path() + "/root" + path);
}

void WebBackend::AddFile(const std::string& path, const std::string& content) {
  const std::filesystem::path host = folder_.path() + "/root" + path;
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << content;
}

void WebBackend::BreakAfter(const std::string& path, std::size_t bytes) {
  // The fault script takes path and count as one argument, such as "/Tessaline/a.exe:1000".
  Fault({"--break", path + ":" + std::to_string(bytes)});
}

void WebBackend::Truncate(const std::string& path, std::size_t bytes) {
  Fault({"--truncate", path + ":" + std::to_string(bytes)});
}

std::string WebBackend::SettingsLines() const {
  // The https address uses the host name, since a certificate is matched against the name in the
  // URL.
  const std::string base =
      secure_ ? "https://" + Environment("TOLVANE_WEB_RUN_NAME") : "http://" + address_;
  return "UpdateUrl=" + base + ":" + std::to_string(port_) + "/\r\n";
}

void WebBackend::Start() {
  settled_ = false;
  // SettingsLines still names this address and port, so the run is sent to a server that was not
  // started.
  if (!reachable_) return;
  const std::string tls = Environment("TOLVANE_WEB_RUN_TLS");
  std::vector<std::string> args = {
      "/usr/bin/python3",    FAULT_HTTPD_PATH,         address_,
      std::to_string(port_), folder_.path() + "/root", folder_.path() + "/state"};
  if (secure_) {
    for (const std::string& a : {std::string("--tls"), tls + "/server.crt", tls + "/server.key",
                                 std::string("--login"), std::string("tolvane"), password_}) {
      args.push_back(a);
    }
  }
  // The faults follow the fixed arguments in the order the scenario asked for them.
  args.insert(args.end(), faults_.begin(), faults_.end());
  server_.Start(std::move(args), folder_.path() + "/server.err");
  // Returning only once the port answers keeps the run from meeting a server that is still
  // starting. Fail stops the process and throws with its error output.
  if (!WaitForListener(address_, port_)) server_.Fail("the test web server did not come up");
}

std::vector<std::vector<std::string>> WebBackend::Requests() {
  const std::string log = folder_.path() + "/state/access.log";
  if (server_.Running() && !settled_) {
    // nginx logs a request when it ends: one the client gave up (a download past
    // its bound) ends once nginx notices. The log is read once it stops growing.
    std::uintmax_t last = 0;
    // Counts polls in a row that found the size unchanged. Four of them, about 200 ms, end the
    // wait, and 60 polls, about 3 s, bound it. A log that does not exist yet gives an error value
    // as its size, which also counts as unchanged when it repeats.
    int quiet = 0;
    for (int i = 0; i < 60 && quiet < 4; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(log, error);
      quiet = size == last ? quiet + 1 : 0;
      last = size;
    }
    // Later calls read the log without waiting, until Start clears this.
    settled_ = true;
  }
  std::vector<std::vector<std::string>> result;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> request;
    for (std::string field; fields >> field;) request.push_back(field);
    // Lines without exactly five fields are dropped, so callers can index r[0] to r[4] unchecked.
    if (request.size() == 5) result.push_back(std::move(request));
  }
  return result;
}

std::vector<std::string> WebBackend::Commands() {
  std::vector<std::string> result;
  for (const auto& r : Requests()) {
    const std::string& method = r[1];
    const std::string name = r[2].substr(r[2].find_last_of('/') + 1);
    if (method == "HEAD") result.push_back("SIZE " + name);
    if (method != "GET") continue;
    const std::string& range = r[4];  // "bytes=N-", or "-" for none
    if (range.rfind("bytes=", 0) == 0) {
      // Takes the digits between "bytes=" and the dash: "bytes=100-" gives "REST 100", placed
      // ahead of its RETR.
      result.push_back("REST " + range.substr(6, range.find('-') - 6));
    }
    result.push_back("RETR " + name);
  }
  return result;
}

std::vector<std::string> WebBackend::Paths() {
  std::vector<std::string> result;
  for (const auto& r : Requests()) result.push_back(r[2]);
  return result;
}

std::size_t WebBackend::Logins() {
  std::set<std::string> connections;
  // The first field identifies the connection, so several requests over one kept-open connection
  // count as a single login.
  for (const auto& r : Requests()) connections.insert(r[0]);
  return connections.size();
}

}  // namespace tolvane::testing
