#pragma once
// Starting programs through the Windows shell.

#include "platform/Shell.h"

namespace tolvane::platform {

class Win32Shell : public Shell {
 public:
  void Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
            const std::string& workingFolder) override;
};

}  // namespace tolvane::platform
