#pragma once
// The publisher's release keys that the build put into the program
// (TOLVANE_RELEASE_KEY_FILE), for the release signature check, and the lowest list
// serial a fresh installation accepts (TOLVANE_MIN_SERIAL).

#include <cstdint>
#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::resources {

// Every release key of the build, in the key file's order. Empty for a build made
// without a key file: such a build installs releases unsigned.
std::vector<platform::ReleaseKey> ReleaseKeys();

// The lowest SERIAL a list may carry on an installation that has accepted none
// yet (0 unless the build set one).
std::uint64_t MinimumSerial();

}  // namespace tolvane::resources
