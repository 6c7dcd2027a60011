#pragma once
// The files of a release folder that the mapping names: the release folder holds
// the server's tree, so server folder /Tessaline/bin/ is <release>/Tessaline/bin/.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/FolderMapping.h"

namespace tolvane::publish {

struct ReleaseFile {
  std::string name;      // UTF-8, as on the publisher's disk
  std::string hostPath;  // where it is on this machine
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // last write, whole seconds since 1970 UTC (rounded down)
};

struct ReleaseFolder {
  MappedFolder mapped;
  std::vector<ReleaseFile> files;            // sorted by name
  std::vector<std::string> unmappedFolders;  // subfolders that no mapping line names
};

// The upgrade list's own files, which the list never names.
bool IsListFile(const std::string& serverFolder, const std::string& name);

// Where the upgrade list lies in a release folder: where clients fetch it.
std::string ReleaseListPath(const std::string& releaseRoot);

// Every regular file directly in each mapped folder (not in subfolders). A mapped
// folder that is missing is a PublishError.
std::vector<ReleaseFolder> ScanRelease(const std::string& releaseRoot,
                                       const FolderMapping& mapping);

}  // namespace tolvane::publish
