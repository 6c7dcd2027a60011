#include "update/LocalPathCheck.h"

#include "update/Convert.h"

namespace tolvane::update {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDeviceName(std::string part) {
  // The system ignores what follows the first dot and blanks at the end.
  const std::size_t dot = part.find('.');
  if (dot != std::string::npos) part.resize(dot);
  while (!part.empty() && part.back() == ' ') part.pop_back();
  part = UpperAscii(part);
  if (part == "CON" || part == "PRN" || part == "AUX" || part == "NUL" || part == "CONIN$" ||
      part == "CONOUT$") {
    return true;
  }
  return part.size() == 4 && (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0) &&
         part[3] >= '1' && part[3] <= '9';
}

// A path of the NT namespace: "\??\" first. The system passes such a path on as it
// is, while the full path it makes keeps the prefix inside it, so a check by the
// full path cannot see where it leads. ("\\?\" and "\\.\" begin with two
// separators and are refused with the network paths.)
bool IsNtNamespacePath(const std::string& path) {
  return path.size() >= 4 && IsSeparator(path[0]) && path[1] == '?' && path[2] == '?' &&
         IsSeparator(path[3]);
}

}  // namespace

std::optional<std::string> RefusedLocalPath(const std::string& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return "a network or device path";
  }
  if (IsNtNamespacePath(path)) return "a path of the system's own namespace";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(start, end - start);
    // A drive's colon belongs to no name.
    if (start == 0 && part.size() >= 2 && part[1] == ':') part.erase(0, 2);
    if (IsDeviceName(part)) return "the device name " + part;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace tolvane::update
