#pragma once
// A test server run as a child process (a Python script, say): it goes with the
// test program however that ends, and its standard error is kept in a file for
// the failure message.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvane::testing {

class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Starts `args` (the program's full path first), its standard error to `errors`.
  void Start(std::vector<std::string> args, const std::string& errors);
  // Ends it (SIGTERM) and waits for it; nothing when it is not running.
  void Stop();
  bool Running() const { return pid_ > 0; }
  // Stops it and throws std::runtime_error with `what` and what it wrote.
  [[noreturn]] void Fail(const std::string& what);

 private:
  pid_t pid_ = -1;
  std::string errors_;
};

}  // namespace tolvane::testing
