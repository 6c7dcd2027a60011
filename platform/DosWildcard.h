#pragma once
// Windows' file-name wildcards, as FindFirstFile matches a search's last name:
// "*" and "?" with the DOS rules for dots ("*.*" and "name.*" also match names
// without a dot, "*." only those), letter case ignored. The stand-in file system
// searches with it, and the publisher tool's `lint` uses it to find the rows a
// DFILE mask deletes.

#include <string>

namespace tolvane::platform {

bool DosWildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace tolvane::platform
