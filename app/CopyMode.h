#pragma once
// The windowless copy mode: puts the next build of the updater ("Quendro.exe") in
// place of the updater ("Tolvane.exe") in the current working directory and starts
// it. It runs against the platform seams so that it can be tried anywhere.

#include <cstdint>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"

namespace tolvane::app {

// The updater that started this copy is given this long to end.
inline constexpr std::uint32_t kCopyStartDelayMs = 1000;
// A copy that fails because the old updater still holds its file is tried again
// this often, for at most this long.
inline constexpr std::uint32_t kCopyRetryIntervalMs = 250;
inline constexpr std::uint32_t kCopyRetryLimitMs = 10000;

// Runs the copy mode to its end and returns the exit code (always 0: whatever
// failed, nothing is shown).
int RunCopyMode(platform::FileSystem& fs, platform::Clock& clock, platform::Shell& shell);

}  // namespace tolvane::app
