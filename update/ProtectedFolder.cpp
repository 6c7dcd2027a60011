#include "update/ProtectedFolder.h"

#include <vector>

#include "update/Convert.h"

namespace tolvane::update {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string ComparablePath(const std::string& fullPath) {
  const bool unc = fullPath.size() >= 2 && IsSeparator(fullPath[0]) && IsSeparator(fullPath[1]);
  std::vector<std::string> names;
  for (std::size_t start = 0; start <= fullPath.size();) {
    const std::size_t end = std::min(fullPath.find_first_of("\\/", start), fullPath.size());
    std::string name = fullPath.substr(start, end - start);
    start = end + 1;
    if (name == "..") {
      if (names.size() > 1) names.pop_back();  // never above the drive
      continue;
    }
    // "name:stream" is a part of the file "name"; a drive's colon stays.
    const std::size_t colon = name.find(':', names.empty() && !unc ? 2 : 0);
    if (colon != std::string::npos) name.resize(colon);
    const std::size_t last = name.find_last_not_of(". ");
    name.resize(last == std::string::npos ? 0 : last + 1);
    if (!name.empty()) names.push_back(UpperAscii(name));
  }
  std::string text = unc ? "\\\\" : "";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : "\\") + names[i];
  return text;
}

ProtectedFolder::ProtectedFolder(platform::FileSystem& fs, const std::string& folder)
    : fs_(fs), shown_(folder), folder_(ComparablePath(fs.FullLongPath(folder).value_or(folder))) {}

std::optional<std::string> ProtectedFolder::Reach(const std::string& path) const {
  const std::optional<std::string> full = fs_.FullLongPath(path);
  if (!full) return "it cannot be resolved to a full path";
  const std::string key = ComparablePath(*full);
  const bool below = key.size() > folder_.size() && key[folder_.size()] == '\\' &&
                     key.compare(0, folder_.size(), folder_) == 0;
  if (key == folder_ || below) return "it reaches the protected folder " + shown_;
  return std::nullopt;
}

bool ProtectedFolder::Covers(const std::string& path) const { return Reach(path).has_value(); }

std::optional<std::string> ProtectedFolder::RefusesDeleteMask(const std::string& mask) const {
  // The search lists the folder before the last slash or backslash (or the drive's
  // current folder, or the current directory); each file found is deleted by the
  // text before the last backslash or colon followed by its name.
  const std::size_t searchEnd = mask.find_last_of("\\/");
  std::string searched = ".";
  if (searchEnd != std::string::npos) {
    searched = mask.substr(0, searchEnd + 1);
  } else if (mask.size() >= 2 && mask[1] == ':') {
    searched = mask.substr(0, 2);
  }
  const std::size_t deleteEnd = mask.find_last_of("\\:");
  const std::string deletedIn =
      deleteEnd == std::string::npos ? "." : mask.substr(0, deleteEnd + 1);
  if (auto why = Reach(searched)) return why;
  return Reach(deletedIn);
}

std::optional<std::string> ProtectedFolder::RefusesFolderChain(const std::string& path) const {
  // Every folder the chain could make: the text before each separator past "C:\".
  for (std::size_t i = 3; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    if (auto why = Reach(path.substr(0, i))) return why;
  }
  return std::nullopt;
}

std::optional<std::string> ProtectedFolder::RefusesPath(const std::string& path) const {
  return Reach(path);
}

}  // namespace tolvane::update
