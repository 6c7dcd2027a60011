#include "tools/publish/WindowsNames.h"

#include <cctype>

namespace tolvane::publish {

namespace {

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, with any extension.
bool IsDeviceName(const std::string& name) {
  const std::string base = FoldCase(name.substr(0, name.find('.')));
  const std::string trimmed = base.substr(0, base.find_last_not_of(' ') + 1);
  if (trimmed == "CON" || trimmed == "PRN" || trimmed == "AUX" || trimmed == "NUL") return true;
  return trimmed.size() == 4 &&
         (trimmed.compare(0, 3, "COM") == 0 || trimmed.compare(0, 3, "LPT") == 0) &&
         trimmed[3] >= '1' && trimmed[3] <= '9';
}

}  // namespace

std::string FoldCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string NameProblem(const std::string& name) {
  if (name.empty()) return "an empty name";
  for (char c : name) {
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
  if (IsDeviceName(name)) return "a device name of Windows (CON, NUL, COM1, ...)";
  return {};
}

LocalPathKind ClassifyLocalPath(const std::string& path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    if (path.size() >= 3 && (path[2] == '.' || path[2] == '?')) return LocalPathKind::kDevice;
    return LocalPathKind::kUnc;
  }
  if (path.size() >= 4 && path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\') {
    return LocalPathKind::kDevice;
  }
  // A device name anywhere along the path reaches the device, not a file.
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("\\/", start);
    const std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    if (!part.empty() && part.find('*') == std::string::npos && IsDeviceName(part)) {
      return LocalPathKind::kDevice;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const bool drive =
      path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (drive && path.size() >= 3 && separator(path[2])) return LocalPathKind::kAbsolute;
  return LocalPathKind::kRelative;
}

bool IsInFolder(const std::string& path, const std::string& folder) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  // "C:\Ombrix\Tessaline" itself counts as in "C:\Ombrix\Tessaline\".
  if (!p.empty() && p.back() != '\\') p += '\\';
  if (p.find("\\..\\") != std::string::npos) return false;
  return FoldCase(p).compare(0, folder.size(), FoldCase(folder)) == 0;
}

}  // namespace tolvane::publish
