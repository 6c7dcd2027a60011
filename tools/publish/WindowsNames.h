#pragma once
// What Windows and the upgrade list allow in file names and local paths.

#include <string>

namespace tolvane::publish {

// Why `name` cannot be the name of a FILE row (which holds no space) or of a file
// on a Windows disk: empty when it can.
std::string NameProblem(const std::string& name);

enum class LocalPathKind {
  kAbsolute,  // "C:\..." with a drive letter
  kRelative,  // against the client's current folder or drive ("a\b", "\a", "C:a")
  kRefused,   // a network or device path, which clients refuse (see RefusedLocalPath)
};

LocalPathKind ClassifyLocalPath(const std::string& path);

// True when `path` lies in `folder` or below it (letter case ignored for ASCII,
// as update::UpperAscii folds it; `folder` ends with a backslash).
bool IsInFolder(const std::string& path, const std::string& folder);

}  // namespace tolvane::publish
