#pragma once
// The installation's folders are the installer's: at the start of every run the
// product folder and the release state's folder, when either still lets other users
// change it (made by an older build with default security, which under C:\ inherits
// "Authenticated Users: Modify"), get the installer's descriptor
// (platform/InstallerAccess.h). A folder that refuses them already, as one under
// Program Files does, stays as it is.
//
// The release state's "checked" lines were kept while others could write: any of
// them may be about a file another user changed in place and stamped back. So
// before a folder is tightened the kept checks are forgotten, and every file is
// hashed once more; forgetting comes first, so that a run stopped in between still
// leaves none of them trusted.

#include <cstdint>

#include "platform/FileSystem.h"
#include "update/RunLog.h"

namespace tolvane::update {

// Never raises: what cannot be changed is logged and the run goes on as before.
void SecureInstallationFolders(platform::FileSystem& fs, std::uint64_t minimumSerial, RunLog& log);

}  // namespace tolvane::update
