#pragma once
// Starting another program through the shell's "open" verb (ShellExecuteA).

#include <cstdint>
#include <string>

namespace tolvane::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Makes ready now what Open will need (libraries, COM), so that a later Open
  // does not wait for it. Optional: Open works without it.
  virtual void Prepare() {}
  // Starts `file` with `parameters` in `workingFolder`, shown normally; `owner` is
  // the owner window's handle (0 for none). True when the program was started: a
  // next build that does not start must not leave the customer without a program.
  virtual bool Open(std::uintptr_t owner, const std::string& file, const std::string& parameters,
                    const std::string& workingFolder) = 0;
};

}  // namespace tolvane::platform
