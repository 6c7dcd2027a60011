#pragma once
// The windowless copy mode: puts the next build of the updater ("Quendro.exe") in
// place of the updater ("Tolvane.exe") in the current working directory and starts
// it. It runs against the platform seams so that it can be tried anywhere.
//
// The swap is atomic: the next build is copied to a part file beside the updater,
// flushed to the disk, read back and checked, and only then renamed over the
// updater in one step. Whenever the copy mode stops (killed, power cut, full disk,
// a file held open), Tolvane.exe is the whole old build or the whole new one, and
// Quendro.exe is still there for the next run to try again.

#include <cstdint>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/ReleaseSignature.h"
#include "platform/Shell.h"

namespace tolvane::app {

// The updater that started this copy is given this long to end.
inline constexpr std::uint32_t kCopyStartDelayMs = 1000;
// A replace that fails because the old updater still holds its file is tried
// again this often, for at most this long.
inline constexpr std::uint32_t kCopyRetryIntervalMs = 250;
inline constexpr std::uint32_t kCopyRetryLimitMs = 10000;

// Runs the copy mode to its end and returns the exit code (always 0: whatever
// failed, nothing is shown; the run's log says what happened). With release keys,
// a copy of a next build whose verified digest the run kept must have that digest
// (update/VerifiedNextBuild.h).
int RunCopyMode(platform::FileSystem& fs, platform::Clock& clock, platform::Shell& shell,
                const platform::ReleaseSignature& keys);

}  // namespace tolvane::app
