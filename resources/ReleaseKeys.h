#pragma once
// The publisher's release keys that the build put into the program
// (TOLVANE_RELEASE_KEY_FILE), for the release signature check.

#include <vector>

#include "platform/ReleaseSignature.h"

namespace tolvane::resources {

// Every release key of the build, in the key file's order. Empty for a build made
// without a key file: such a build installs releases unsigned.
std::vector<platform::ReleaseKey> ReleaseKeys();

}  // namespace tolvane::resources
