#pragma once
// Whether a freshly downloaded build of the updater may be started, and which
// file the running program is.

#include <string>

namespace tolvane::platform {

class CodeTrust {
 public:
  virtual ~CodeTrust() = default;
  // True when the program file at `path` may run in place of the running updater:
  // when the running updater is signed, the file must carry a valid signature of
  // the same signer; an unsigned running updater has nothing to pin and accepts it.
  virtual bool AcceptsNextBuild(const std::string& path) = 0;
  // True when the file at `path` holds exactly the bytes of the running program:
  // starting such a "next build" would only restart this one, run after run.
  virtual bool IsRunningBuild(const std::string& path) = 0;
  // The running program's file as the system started it, in the system's ANSI
  // code page; empty when it cannot be told.
  virtual std::string RunningProgramPath() = 0;
};

}  // namespace tolvane::platform
