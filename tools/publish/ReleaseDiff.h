#pragma once
// Two releases compared by their manifests: files gone (clients keep them unless
// a DFILE row deletes them), and files whose content changed while size and stamp
// did not (clients never fetch them).

#include <string>
#include <vector>

#include "tools/publish/Manifest.h"

namespace tolvane::publish {

struct ReleaseDiff {
  std::vector<ManifestEntry> removed;  // as the old release listed them
  std::vector<ManifestEntry> unseen;   // as the new release lists them
  std::vector<ManifestEntry> changed;  // clients fetch these
  std::vector<ManifestEntry> added;
};

// Files are the same file when their local paths are (letter case ignored).
ReleaseDiff DiffManifests(const std::vector<ManifestEntry>& before,
                          const std::vector<ManifestEntry>& after);

// How the way the list is written changed between the releases, where both
// manifests record it: the clients' time zone, time format and code page, and the
// release key. One line each.
std::vector<std::string> FormChanges(const ListForm& before, const ListForm& after);

// "DFILE <local path>" for each, one a line.
std::string DfileRows(const std::vector<ManifestEntry>& removed);

// Moves the last-write time of each file in the release folder two seconds on,
// so that its next list row carries another stamp. PublishError naming a file
// that cannot be changed.
void BumpStamps(const std::string& releaseRoot, const std::vector<ManifestEntry>& entries);

}  // namespace tolvane::publish
