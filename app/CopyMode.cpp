#include "app/CopyMode.h"

#include <string>

#include "update/Places.h"

namespace tolvane::app {

using update::JoinPath;

int RunCopyMode(platform::FileSystem& fs, platform::Clock& clock, platform::Shell& shell) {
  clock.Sleep(kCopyStartDelayMs);

  // Both files are taken from the working directory, never from this program's folder.
  const std::string folder = fs.CurrentDirectory();
  const std::string next = JoinPath(folder, update::kNextBuild);
  const std::string updater = JoinPath(folder, update::kUpdaterFile);

  // The old updater may still be ending and hold its file; the fixed wait above
  // does not always cover that, and losing the race would start the old build again.
  std::uint32_t code = fs.CopyFile(next, updater, false);
  for (std::uint32_t waited = 0;
       code == platform::kErrorSharingViolation && waited < kCopyRetryLimitMs;
       waited += kCopyRetryIntervalMs) {
    clock.Sleep(kCopyRetryIntervalMs);
    code = fs.CopyFile(next, updater, false);
  }

  // Started by its full name in the working directory: a bare name could find the
  // copy in this program's own folder first.
  shell.Open(0, updater, "", folder);
  return 0;
}

}  // namespace tolvane::app
