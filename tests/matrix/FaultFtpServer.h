#pragma once
// An FTP server for the fault matrix. It serves a fixed set of files from memory
// on ADDRESS:21, to as many connections as come, and numbers the commands of all
// of them in the order it reads them. At one chosen command it answers with a
// fault instead of the proper reply; every other command gets what a plain server
// would answer (passive mode, REST, 150 before the data, 226 after the data
// connection is closed).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

enum class Fault {
  kNone,
  kDrop,    // the control connection is closed instead of an answer
  kStall,   // no answer, to this command or any later one on the connection
  kRefuse,  // 421, then the control connection is closed
  kCut426,  // RETR only: half the file, data connection closed, then 426
  kCut451,  // RETR only: half the file, data connection closed, then 451
  // RETR only: the cut with 426, then a second run against the whole release,
  // which may go on from what the first kept (the server takes REST).
  kCutThenResume,
};

struct ReceivedCommand {
  int connection;        // 1 for the first connection the server accepted, and so on
  std::string line;      // as sent, the password shown as ******
  bool faulted = false;  // the fault was applied to this command
};

class FaultFtpServer {
 public:
  struct Options {
    std::string address;
    std::string user;
    std::string password;
    std::map<std::string, std::string> files;  // absolute "/" paths and their bytes
    std::size_t faultAt = 0;                   // 1-based command number; 0 for none
    Fault fault = Fault::kNone;
  };

  // Listening when it returns; throws std::runtime_error when the address cannot
  // be bound within a few seconds (another test may hold it for a moment).
  explicit FaultFtpServer(Options options);
  // Closes every connection and waits for the server's threads.
  ~FaultFtpServer();
  FaultFtpServer(const FaultFtpServer&) = delete;
  FaultFtpServer& operator=(const FaultFtpServer&) = delete;

  // True once every connection the server accepted has ended; false when one is
  // still open after `limit`.
  bool WaitUntilAllClosed(std::chrono::milliseconds limit);

  std::vector<ReceivedCommand> Commands() const;

 private:
  class Connection;
  void AcceptLoop();
  // The number of a command just read, and whether the fault is for it.
  std::size_t Record(int connection, const std::string& line);
  void MarkFaulted(std::size_t number);

  Options options_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_{0};  // connections not yet ended
  mutable std::mutex mutex_;
  std::vector<ReceivedCommand> commands_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace tolvane::testing
