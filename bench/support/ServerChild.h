#pragma once
// Servers and relays the native benches start as children: each goes with the
// bench however the bench ends (SIGTERM when it dies), in a process group of its
// own so that a terminal's signals reach only the bench, and says it is up by
// nothing but listening.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tolvane::bench {

// Starts `args` (the program's full path first), its standard output to `output`
// and its standard error to `errors` (either "/dev/null"; the same file for both
// keeps both). Returns its process id, or -1.
inline pid_t SpawnChild(std::vector<std::string> args, const std::string& output,
                        const std::string& errors) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) ::_exit(126);
    if (std::freopen(errors.c_str(), errors == output ? "a" : "w", stderr) == nullptr) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Whether something accepts connections on address:port within `tries` tries
// 50 ms apart.
inline bool AwaitListener(const std::string& address, int port, int tries) {
  const std::string probe = "exec 3<>/dev/tcp/" + address + "/" + std::to_string(port);
  for (int i = 0; i < tries; ++i) {
    if (std::system(("bash -c '" + probe + "' 2>/dev/null").c_str()) == 0) return true;
    ::usleep(50000);
  }
  return false;
}

}  // namespace tolvane::bench
