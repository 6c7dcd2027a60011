#pragma once
// A local folder that no list line may reach (the kept release state's): a line
// that would delete, write or make anything in it or at its place is skipped. A
// list can spell one path many ways, so paths are compared as Windows resolves
// them: made full and long by the file system (current directory, "/" and "\",
// repeated separators, "." and "..", 8.3 short names), then each name without its
// trailing dots and blanks or a ":stream" suffix, letter case ignored.

#include <optional>
#include <string>

#include "platform/FileSystem.h"

namespace tolvane::update {

// The form two full paths are compared in: names upper-cased, trailing dots and
// blanks and anything from a ":" on (past the drive's) dropped, empty names, "."
// and ".." applied, joined with single backslashes.
std::string ComparablePath(const std::string& fullPath);

class ProtectedFolder {
 public:
  ProtectedFolder(platform::FileSystem& fs, const std::string& folder);

  // True when `path` names the folder or anything below it, or cannot be resolved.
  bool Covers(const std::string& path) const;

  // Why a line is refused, or nothing. DFILE: the folder its mask searches or the
  // one it deletes in is covered. MKDIR: a folder it would make is covered. FILE's
  // local path and CPATH's folder: covered.
  std::optional<std::string> RefusesDeleteMask(const std::string& mask) const;
  std::optional<std::string> RefusesFolderChain(const std::string& path) const;
  std::optional<std::string> RefusesPath(const std::string& path) const;

 private:
  // Why `path` is covered, or nothing.
  std::optional<std::string> Reach(const std::string& path) const;

  platform::FileSystem& fs_;
  std::string shown_;   // as the caller named it, for the reasons
  std::string folder_;  // comparable
};

}  // namespace tolvane::update
