#pragma once
// One cell of the fault matrix: the old release installed in a fresh folder, the
// new one served with one fault, the update window run to its end through the
// product's own FTP clients, and the checks of what the run left behind.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/matrix/FaultFtpServer.h"
#include "tests/matrix/Outcome.h"

namespace tolvane::testing {

struct CellSetup {
  std::string address;  // the server's, on port 21
  std::size_t faultAt = 0;
  Fault fault = Fault::kNone;
  // How long the probe, and the session where it takes a limit, wait for a
  // server that has fallen silent.
  std::chrono::milliseconds waitLimit{2000};
  // The run must end within this; past it the window is closed to end the run.
  std::chrono::milliseconds bound{20000};
};

struct CellResult {
  Outcome observed;
  // Every check that failed, in words; empty when the run did everything right:
  // it ended in time with one hand-off, and every file holds its old or its new
  // bytes (with the matching stamp) and nothing else is left.
  std::vector<std::string> problems;
  std::vector<ReceivedCommand> commands;  // as the server received them
  std::chrono::milliseconds took{0};
};

CellResult RunCell(const CellSetup& setup);

// Whether this build's session gives up a wait after a limit; without one a
// silent server keeps the run waiting until the window is closed.
bool SessionTakesWaitLimit();

}  // namespace tolvane::testing
