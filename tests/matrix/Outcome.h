#pragma once
// What an update run of the representative release ended with, as the matrix
// shows it, and what it should end with when one command meets one fault.

#include <cstddef>
#include <string>
#include <vector>

#include "tests/matrix/FaultFtpServer.h"

namespace tolvane::testing {

enum class Launched { kNothing, kMainClient, kNextBuild, kMessage, kSeveral };

struct Outcome {
  Launched launched = Launched::kNothing;
  bool stopFlag = false;  // the main client's stop field is 999
  bool libraryNew = false;
  bool clientNew = false;
  bool logoNew = false;
  // The run went on from a part file an earlier run kept (it sent REST).
  bool resumed = false;

  // "client, old", "client 999, dll+exe", "next build, dll+exe+logo", ...
  std::string Text() const;
  bool operator==(const Outcome& o) const {
    return launched == o.launched && stopFlag == o.stopFlag && libraryNew == o.libraryNew &&
           clientNew == o.clientNew && logoNew == o.logoNew && resumed == o.resumed;
  }
  bool operator!=(const Outcome& o) const { return !(*this == o); }
};

// The faults that can meet this command (the cuts only meet a RETR).
bool FaultApplies(Fault fault, const std::string& command);

// The outcome when command `at` (1-based) of the fault-free run `reference` meets
// `fault`. A cut costs that one download (and, cut then resumed, the run after it
// ends as a fault-free one, going on from the cut file when it is a list row's);
// the other faults cost the connection,
// so no later command of that connection is answered. Each effect of the run
// needs certain answers: any download needs the probe's login and the list; the
// customer folder's effects need its CWD (under the last list folder, which a
// failed list never reaches); the next build needs the version file first.
Outcome ExpectedOutcome(const std::vector<ReceivedCommand>& reference, std::size_t at, Fault fault);

}  // namespace tolvane::testing
