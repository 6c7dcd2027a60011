#pragma once
// A shell for native tests: it records every program the run starts instead of
// starting it, and fails the start of the files a test names.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace tolvane::testing {

struct Launch {
  std::uintptr_t owner;
  std::string file;
  std::string parameters;
  std::string workingFolder;
  bool started = true;
};

class FakeShell : public platform::Shell {
 public:
  bool Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
            const std::string& workingFolder) override {
    launches.push_back({owner, file, parameters, workingFolder, unstartable.count(file) == 0});
    if (onOpen) onOpen(launches.back());
    return launches.back().started;
  }
  // Every start asked for, those that failed too.
  std::vector<Launch> launches;
  // Files whose start fails, as a program that is no program does.
  std::set<std::string> unstartable;
  std::function<void(const Launch&)> onOpen;
};

}  // namespace tolvane::testing
