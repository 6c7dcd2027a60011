#pragma once
// Starting programs through the Windows shell. The shell's DLLs and COM are set
// up on first need rather than at the program's start, on the thread that opens.

#include "platform/Shell.h"

namespace tolvane::platform {

class Win32Shell : public Shell {
 public:
  Win32Shell() = default;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;
  // Ends COM on this thread if Prepare started it.
  ~Win32Shell() override;

  void Prepare() override;
  bool Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
            const std::string& workingFolder) override;

 private:
  bool prepared_ = false;
  bool comStarted_ = false;
};

}  // namespace tolvane::platform
