#pragma once
// The files a release's DFILE lines delete. A release deletes nothing while its
// list is read: each DFILE line's mask is matched at once and the files it matches
// are noted, for the commit to move aside with the rest of the release. Until then
// the list's later rows see those files as gone, as they would after a delete.

#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace tolvane::update {

class PlannedDeletions {
 public:
  explicit PlannedDeletions(platform::FileSystem& fs) : fs_(fs) {}

  // Notes the files `mask` matches now, as DeleteFilesByMask would delete them:
  // not folders, not read-only files (which that leaves), and never the run's own
  // part files, records and backups.
  void AddMatches(const std::string& mask);
  // Whether `path` is one of the noted files, by the full path the system makes
  // of it (letter case aside).
  bool Contains(const std::string& path) const;
  bool Empty() const { return paths_.empty(); }
  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::string KeyOf(const std::string& path) const;

  platform::FileSystem& fs_;
  std::vector<std::string> paths_;
  std::set<std::string> keys_;
};

}  // namespace tolvane::update
