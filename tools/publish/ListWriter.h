#pragma once
// Writes the upgrade list of a release: SPATH, CPATH and MKDIR for each mapped
// folder, one FILE row per file with its size and its stamp in the clients' time
// zone and time format, and, for a signed release, SERIAL and SHA256 lines.

#include <optional>
#include <string>
#include <vector>

#include "tools/publish/FolderMapping.h"
#include "tools/publish/Manifest.h"
#include "tools/publish/ReleaseScan.h"
#include "tools/publish/TimeFormat.h"
#include "tools/publish/ZoneClock.h"

namespace tolvane::publish {

struct ListOptions {
  TimeFormat timeFormat;
  int codePage = 1252;
  std::optional<std::string> serial;  // a SERIAL line with this number
  bool digests = false;               // a SHA256 line before each FILE row
};

struct GeneratedList {
  std::string text;  // CR LF line ends, in the clients' code page
  std::vector<ManifestEntry> manifest;
  std::vector<std::string> warnings;
};

// Every row is read back with the client's code before it is kept. PublishError
// listing every file at fault: a name with a blank or that Windows refuses, a name
// not in the code page, a size the client cannot read (2 GiB and more), a stamp
// outside 1980-2099, two files that are one on a Windows disk.
GeneratedList GenerateList(const std::vector<ReleaseFolder>& release, const FolderMapping& mapping,
                           const ZoneClock& zone, const ListOptions& options);

}  // namespace tolvane::publish
