#pragma once
// The installer's descriptor on Windows (platform/InstallerAccess.h), through the
// documented security calls: the descriptor built from its definition-language text
// for the running user (ConvertStringSecurityDescriptorToSecurityDescriptorA),
// given to a new folder (CreateDirectoryA) or set on an existing one as a protected
// list (SetNamedSecurityInfoA), and a file's owner and list read back
// (GetNamedSecurityInfoA). Win32FileSystem's folder and trust calls are these.

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace tolvane::platform {

std::uint32_t CreateInstallerFolder(const std::string& path);
SecuredFolder SecureInstallerFolder(const std::string& path);
bool OnlyInstallerMayWriteFile(const std::string& path);

// The running user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::string RunningUserSid();

}  // namespace tolvane::platform
