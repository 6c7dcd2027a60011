/*
 * Runs one child process by fork and exec, with pid_ above 0 while it is held. Start stops the
 * last child before it forks, and notes the error file that Fail reads back once the child has
 * ended.
 */
#include "tests/update/ServerProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane::testing {

void ServerProcess::Start(std::vector<std::string> args, const std::string& errors) {
  Stop();
  errors_ = errors;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with this test program, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // _exit, unlike exit, leaves the stdio buffers and exit handlers copied from the test program
    // alone.
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) ::_exit(126);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void ServerProcess::Fail(const std::string& what) {
  Stop();
  // Stop has waited for the child by now, so its error text is complete.
  std::ifstream in(errors_);
  std::stringstream text;
  text << in.rdbuf();
  throw std::runtime_error(what + ": " + text.str());
}

}  // namespace tolvane::testing
