/*
 * Serves files from memory over passive-mode FTP and spoils one chosen command. One thread accepts
 * control connections and starts a thread for each; that thread reads a line, records it in the
 * shared list, and either acts out the fault or answers. The number Record returns counts commands
 * over all connections and decides where the fault falls. The list is guarded by a mutex, the
 * options are only read once the threads run, and every wait watches the stop flag so that the
 * destructor can join the threads.
 */
#include "tests/matrix/FaultFtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace tolvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How long the server waits for a client's data connection before it gives up.
constexpr std::chrono::seconds kDataAcceptLimit{10};
// Every wait of the server looks at its stop flag this often.
constexpr int kSliceMs = 50;

// Sets the caller's descriptor to -1, so closing twice does nothing and cannot hit a number the
// system has since reused.
void CloseSocket(int& fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  fd = -1;
}

// A listening socket, or -1 with the reason in `error`.
int Listen(const std::string& address, std::uint16_t port, int& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  error = errno;
  if (fd < 0) return -1;
  // Lets a new server bind the port while connections of an earlier one are still in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 8) != 0) {
    // Saved before close, which may overwrite errno.
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Needed after binding to port 0, where the system picks the port.
std::uint16_t LocalPort(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  return ntohs(local.sin_port);
}

// True once fd is readable (or closed by the peer); false when `stop` holds or
// the deadline passes first.
bool WaitReadable(int fd, const std::atomic<bool>& stop,
                  Clock::time_point deadline = Clock::time_point::max()) {
  // With the default deadline this ends only on data, a poll error or the stop flag.
  while (!stop && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kSliceMs);
    // A hang-up or socket error also counts as ready; the recv or accept that follows then reports
    // it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// "/a//b/./c/" and "c" under "/a/b" both give "/a/b/c"; the root is "/".
std::string Resolve(const std::string& cwd, const std::string& argument) {
  // Under "/a/b", "../c" becomes "/a/b/../c": a and b are pushed, ".." removes b, c follows,
  // giving "/a/c". A ".." at the root has nothing to remove and is ignored.
  std::vector<std::string> parts;
  const std::string whole =
      (!argument.empty() && argument[0] == '/') ? argument : cwd + "/" + argument;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const auto& p : parts) path += "/" + p;
  return path.empty() ? "/" : path;
}

}  // namespace

// One control connection, run from greeting to close on its own thread. It owns its sockets, and
// its login, folder and restart offset are its own; commands and options belong to the server.
class FaultFtpServer::Connection {
 public:
  Connection(FaultFtpServer& server, int fd, int number)
      : server_(server), fd_(fd), number_(number) {}
  ~Connection() {
    CloseSocket(passive_);
    CloseSocket(fd_);
  }

  void Serve() {
    if (!Reply("220 fault matrix server ready.")) return;
    while (const std::optional<std::string> line = ReadLine()) {
      // Recorded before any fault acts, so the spoiled command is in the list too. Numbers start
      // at 1, so a faultAt of 0 never matches.
      const std::size_t number = server_.Record(number_, *line);
      const Options& o = server_.options_;
      const std::string verb = Verb(*line);
      const bool faulted = number == o.faultAt && Applies(o.fault, verb);
      if (faulted) server_.MarkFaulted(number);
      // Returning without a reply lets the destructor close the socket, so the client sees the
      // connection end in place of an answer.
      if (faulted && o.fault == Fault::kDrop) return;
      if (faulted && o.fault == Fault::kStall) return Stall();
      if (faulted && o.fault == Fault::kRefuse) {
        Reply("421 Service not available, closing control connection.");
        return;
      }
      // Skips the verb and one space, keeping later spaces: "RETR two words.txt" gives "two
      // words.txt".
      const std::string argument = line->size() > verb.size() ? line->substr(verb.size() + 1) : "";
      if (!Answer(verb, argument, faulted ? o.fault : Fault::kNone)) return;
    }
  }

 private:
  static std::string Verb(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
  }

  // A cut needs a transfer to act on; if the chosen number falls on another command, that command
  // is answered normally.
  static bool Applies(Fault fault, const std::string& verb) {
    if (fault == Fault::kCut426 || fault == Fault::kCut451) return verb == "RETR";
    return fault != Fault::kNone;
  }

  // False once the connection should end.
  bool Answer(const std::string& verb, const std::string& argument, Fault cut) {
    const Options& o = server_.options_;
    if (verb == "USER") {
      user_ = argument;
      return Reply("331 Password required.");
    }
    if (verb == "PASS") {
      // The name is judged only here, together with the password, so USER gets the same reply for
      // a wrong name.
      loggedIn_ = user_ == o.user && argument == o.password;
      return Reply(loggedIn_ ? "230 Logged in." : "530 Login incorrect.");
    }
    if (verb == "QUIT") {
      Reply("221 Goodbye.");
      return false;
    }
    // USER, PASS and QUIT are handled above because they must work before a login; everything
    // below needs one.
    if (!loggedIn_) return Reply("530 Please log in first.");
    if (verb == "TYPE") return Reply("200 Type set.");
    if (verb == "SYST") return Reply("215 UNIX Type: L8");
    if (verb == "NOOP") return Reply("200 NOOP ok.");
    if (verb == "ABOR") return Reply("225 No transfer to abort.");
    if (verb == "CWD") {
      const std::string folder = Resolve(cwd_, argument);
      // The current folder changes only after this check, so a refused CWD leaves it as it was.
      if (!FolderExists(folder)) return Reply("550 No such folder.");
      cwd_ = folder;
      return Reply("250 Folder changed.");
    }
    if (verb == "SIZE") {
      const auto file = o.files.find(Resolve(cwd_, argument));
      if (file == o.files.end()) return Reply("550 No such file.");
      return Reply("213 " + std::to_string(file->second.size()));
    }
    if (verb == "PASV") return Passive();
    if (verb == "REST") {
      // Digits only and at most 12 of them, so stoull below can neither fail to parse nor
      // overflow.
      if (argument.empty() || argument.find_first_not_of("0123456789") != std::string::npos ||
          argument.size() > 12) {
        return Reply("501 Not a byte count.");
      }
      restart_ = std::stoull(argument);
      return Reply("350 Restarting at " + argument + ".");
    }
    if (verb == "RETR") return Retrieve(argument, cut);
    return Reply("502 Command not implemented.");
  }

  bool FolderExists(const std::string& folder) const {
    if (folder == "/") return true;
    // Folders exist only as the beginnings of file paths. The added slash keeps "/Tess" from
    // matching "/Tessaline/bin".
    const std::string prefix = folder + "/";
    for (const auto& [path, content] : server_.options_.files) {
      if (path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  bool Passive() {
    // A repeated PASV replaces the earlier data port, so at most one is open per connection.
    CloseSocket(passive_);
    int error = 0;
    passive_ = Listen(server_.options_.address, 0, error);
    if (passive_ < 0) return Reply("425 Cannot open a data port.");
    const std::uint16_t port = LocalPort(passive_);
    std::string host = server_.options_.address;
    for (char& c : host) c = c == '.' ? ',' : c;
    // The port goes out as two bytes: 50000 is 195 * 256 + 80, sent as "195,80" after the address
    // with commas for dots.
    return Reply("227 Entering Passive Mode (" + host + "," + std::to_string(port / 256) + "," +
                 std::to_string(port % 256) + ").");
  }

  bool Retrieve(const std::string& name, Fault cut) {
    const auto file = server_.options_.files.find(Resolve(cwd_, name));
    if (passive_ < 0) return Reply("425 Use PASV first.");
    if (file == server_.options_.files.end()) {
      // Each data port serves one RETR, even a failed one; the client must send PASV again.
      CloseSocket(passive_);
      return Reply("550 No such file.");
    }
    if (!Reply("150 Opening BINARY mode data connection.")) return false;
    int data = -1;
    // A client that never opens the data connection gets a 425 after the limit instead of holding
    // this thread.
    if (WaitReadable(passive_, server_.stopping_, Clock::now() + kDataAcceptLimit)) {
      data = ::accept4(passive_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    CloseSocket(passive_);
    if (data < 0) return Reply("425 No data connection.");
    const std::string& bytes = file->second;
    // A cut ends at half of the whole file, not half of the rest: for 1001 bytes the end is 500,
    // and a restart at 300 sends 200.
    const std::size_t size = cut == Fault::kNone ? bytes.size() : bytes.size() / 2;
    // An offset past the end is brought back to it, so the subtraction below cannot wrap and
    // nothing is sent.
    const std::size_t from = std::min<std::size_t>(restart_, size);
    restart_ = 0;
    const bool sent = SendAll(data, bytes.data() + from, size - from);
    // Closing marks the end of the data for the client, so it comes before the final reply.
    CloseSocket(data);
    if (cut == Fault::kCut426) return Reply("426 Connection closed; transfer aborted.");
    if (cut == Fault::kCut451) return Reply("451 Requested action aborted: local error.");
    return Reply(sent ? "226 Transfer complete." : "426 Connection closed; transfer aborted.");
  }

  // Answers nothing more; what the client still sends is read and recorded until
  // it closes the connection or the server stops.
  void Stall() {
    while (const std::optional<std::string> line = ReadLine()) server_.Record(number_, *line);
  }

  // One recv may bring several lines or part of one, so the buffer is searched before waiting and
  // the remainder is kept for the next call. A line still unfinished when the connection ends is
  // dropped.
  std::optional<std::string> ReadLine() {
    for (;;) {
      const std::size_t end = input_.find('\n');
      if (end != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!WaitReadable(fd_, server_.stopping_)) return std::nullopt;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      input_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  bool Reply(const std::string& text) {
    const std::string line = text + "\r\n";
    return SendAll(fd_, line.data(), line.size());
  }

  FaultFtpServer& server_;
  int fd_;
  int number_;
  int passive_ = -1;
  std::string input_;
  std::string user_;
  bool loggedIn_ = false;
  std::string cwd_ = "/";
  std::uint64_t restart_ = 0;  // the offset REST gave the next RETR
};

FaultFtpServer::FaultFtpServer(Options options) : options_(std::move(options)) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int error = 0;
  while ((listener_ = Listen(options_.address, 21, error)) < 0 && Clock::now() < deadline) {
    // Another run of this test may still hold the address for a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (listener_ < 0) {
    throw std::runtime_error("cannot listen on " + options_.address +
                             ":21: " + std::strerror(error));
  }
  // Started last, once the listener is open, because the thread uses it at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FaultFtpServer::~FaultFtpServer() {
  // The flag comes first, or the joins would wait on idle connections. The acceptor is joined
  // before the loop because it adds to the list of threads being walked.
  stopping_ = true;
  acceptor_.join();
  CloseSocket(listener_);
  for (auto& t : connections_) t.join();
}

void FaultFtpServer::AcceptLoop() {
  int next = 0;
  while (WaitReadable(listener_, stopping_)) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int number = ++next;
    // Counted before the thread starts, so WaitUntilAllClosed cannot see zero between accept and
    // the thread's first step.
    ++open_;
    connections_.emplace_back([this, fd, number] {
      // The temporary is destroyed at the end of this statement, so its sockets are closed before
      // the count goes down.
      Connection(*this, fd, number).Serve();
      --open_;
    });
  }
}

bool FaultFtpServer::WaitUntilAllClosed(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (open_ > 0) {
    if (Clock::now() >= deadline) return false;
    // The connections end on their own threads; nothing to wait on but the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::size_t FaultFtpServer::Record(int connection, const std::string& line) {
  // The password is masked before it is stored, so it does not reach the recorded commands a test
  // may print.
  const bool password =
      line.size() >= 5 && (line.compare(0, 5, "PASS ") == 0 || line.compare(0, 5, "pass ") == 0);
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.push_back({connection, password ? "PASS ******" : line, false});
  // Read under the same lock as the push, so two connections can never get the same number.
  return commands_.size();
}

void FaultFtpServer::MarkFaulted(std::size_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The number is 1-based. Entries are only ever appended, so it still points at the same command
  // after other connections have added theirs.
  commands_[number - 1].faulted = true;
}

// Returns a copy made under the lock, so the caller can read it while connections go on recording.
std::vector<ReceivedCommand> FaultFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

}  // namespace tolvane::testing
