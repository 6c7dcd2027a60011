#pragma once
// The tolvane-publish program run as a publisher runs it, for the tests of its
// command line.

#include <string>

namespace tolvane::testing {

struct Outcome {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string output;  // stdout and stderr
};

// tolvane-publish with `arguments` (shell words) after it.
Outcome RunTool(const std::string& arguments);

}  // namespace tolvane::testing
