#pragma once
// Before a keyed release is staged: every file clients with release keys check is
// signed. A release gen signed itself (its manifest says signed) needs the list's
// and each version file's signature beside them; a release written for offline
// signing (a signing request in the release folder) needs each file the request
// names unchanged and its signature verifying under the request's key, as clients
// check it.

#include <string>
#include <vector>

namespace tolvane::publish {

struct StageOptions;

// What is not signed, one line each; empty when all is. `keyed`: the manifest
// says the release is signed.
std::vector<std::string> UnsignedInRelease(const StageOptions& options, bool keyed);

// PublishError with each line and the command that signs them, when any.
void RefuseUnsignedRelease(const StageOptions& options, bool keyed);

}  // namespace tolvane::publish
