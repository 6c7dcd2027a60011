#pragma once
// A trust check for native tests: it accepts or refuses as the test sets it, and
// records every path it was asked about.

#include <string>
#include <vector>

#include "platform/CodeTrust.h"

namespace tolvane::testing {

class FakeCodeTrust : public platform::CodeTrust {
 public:
  bool AcceptsNextBuild(const std::string& path) override {
    checked.push_back(path);
    return accept;
  }
  bool IsRunningBuild(const std::string& path) override {
    comparedWithRunning.push_back(path);
    return sameAsRunning;
  }
  std::string RunningProgramPath() override { return runningProgram; }
  bool accept = true;
  // The working folder's updater, as a program started from its own folder is.
  std::string runningProgram = "C:\\Work\\Tolvane.exe";
  bool sameAsRunning = false;
  std::vector<std::string> checked;
  std::vector<std::string> comparedWithRunning;
};

}  // namespace tolvane::testing
