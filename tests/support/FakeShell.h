#pragma once
// A shell for native tests: it records every program the run starts instead of
// starting it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace tolvane::testing {

struct Launch {
  std::uintptr_t owner;
  std::string file;
  std::string parameters;
  std::string workingFolder;
};

class FakeShell : public platform::Shell {
 public:
  void Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
            const std::string& workingFolder) override {
    launches.push_back({owner, file, parameters, workingFolder});
    if (onOpen) onOpen(launches.back());
  }
  std::vector<Launch> launches;
  std::function<void(const Launch&)> onOpen;
};

}  // namespace tolvane::testing
