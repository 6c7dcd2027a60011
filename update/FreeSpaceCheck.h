#pragma once
// Whether a release's downloads fit on their disks before the first byte comes:
// a release that cannot fit stops at once instead of filling a disk half-way.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/FileSystem.h"
#include "update/QueuedFile.h"

namespace tolvane::update {

// The bytes the queue still needs on each volume ("C:\"), by its rows' listed
// sizes less what their part files already hold. Rows whose size cannot be read
// or whose path names no drive are left out.
std::map<std::string, std::int64_t> BytesNeededByVolume(const DownloadQueue& queue,
                                                        platform::FileSystem& fs);

// Why the queue cannot fit ("it needs N bytes on C:\ and M are free"), or
// nothing: it fits, or the system cannot tell.
std::optional<std::string> ShortOfSpace(const DownloadQueue& queue, platform::FileSystem& fs);

}  // namespace tolvane::update
