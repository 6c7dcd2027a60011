/*
 * Runs the program through a shell with its error output joined to its standard output, reads the
 * pipe until it ends, and only then closes it to collect the exit status.
 */
#include "tests/publish/ToolRun.h"

#include <sys/wait.h>

#include <cstdio>

#ifndef TOLVANE_PUBLISH_PATH
#error "TOLVANE_PUBLISH_PATH must name the tolvane-publish program"
#endif

namespace tolvane::testing {

Outcome RunTool(const std::string& arguments) {
  Outcome outcome;
  const std::string command = std::string(TOLVANE_PUBLISH_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, not an exit code: exit code 2 has to be unpacked from it.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace tolvane::testing
