/*
 * Judges file names and local paths by their text alone, without touching a disk, so it can run on
 * any platform. Device names and refused paths are left to update::RefusedLocalPath, which both
 * NameProblem and ClassifyLocalPath consult.
 */
#include "tools/publish/WindowsNames.h"

#include <cctype>

#include "update/Convert.h"
#include "update/LocalPathCheck.h"

namespace tolvane::publish {

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "an empty name";
  for (char c : name) {
    // Without the cast, bytes above 127 would be negative where char is signed and would pass for
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ') return "a blank in the name (a FILE row's name ends at the first blank)";
    if (u < 32) return "a control character in the name";
    if (c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' ||
        c == '?' || c == '*') {
      return std::string("the character '") + c + "', which Windows does not allow in names";
    }
  }
  if (name.back() == '.') return "a name ending in a dot, which Windows drops";
  if (name == "." || name == "..") return "a name that is a folder reference";
  if (update::RefusedLocalPath(name)) return "a device name of Windows (CON, NUL, COM1, ...)";
  return {};
}

LocalPathKind ClassifyLocalPath(const std::string& path) {
  // Refused paths are sorted out first, so the other two kinds never include one.
  if (update::RefusedLocalPath(path)) return LocalPathKind::kRefused;
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  return drive ? LocalPathKind::kAbsolute : LocalPathKind::kRelative;
}

bool IsInFolder(const std::string& path, const std::string& folder) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // "C:\Ombrix\Tessaline" itself counts as in "C:\Ombrix\Tessaline\".
  if (!p.empty() && p.back() != '\\') p += '\\';
  // A path such as "C:\A\B\..\X" begins with "C:\A\B\" yet leads out of it. The backslash added
  // above lets a final ".." be caught too.
  if (p.find("\\..\\") != std::string::npos) return false;
  return update::UpperAscii(p).compare(0, folder.size(), update::UpperAscii(folder)) == 0;
}

}  // namespace tolvane::publish
