#pragma once
// The representative update of the fault matrix: an installation of the old
// release, and a server holding the new one. The list names three files in two
// server folders (one new, one changed, one current); the customer folder below
// the last of them holds a stop flag, a version file naming a newer updater, the
// next build and a logo.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/PosixFileSystem.h"

namespace tolvane::testing {

// A local file and the two contents it may hold after any run.
struct TrackedFile {
  const char* tag;                       // its short name in the matrix
  std::string local;                     // Windows path
  std::optional<std::string> installed;  // before the run; none: absent
  std::optional<std::uint32_t> installedStamp;
  std::string released;                        // what the new release brings
  std::optional<std::uint32_t> releasedStamp;  // the list's stamp, for list rows
};

struct Release {
  std::map<std::string, std::string> serverFiles;  // absolute server paths
  TrackedFile library;                             // new in this release
  TrackedFile client;                              // the main client, changed
  TrackedFile readme;                              // current: listed as installed
  TrackedFile logo;                                // the customer's logo, yesterday's installed
  TrackedFile nextBuild;                           // fetched into the working folder when newer
  TrackedFile updater;  // the running updater's own file, never touched by the run
  std::vector<const TrackedFile*> All() const {
    return {&library, &client, &readme, &logo, &nextBuild, &updater};
  }
};

const Release& RepresentativeRelease();

// Writes the old release's files, with their stamps.
void InstallOldRelease(platform::PosixFileSystem& fs, const Release& release);

}  // namespace tolvane::testing
