/*
 * Builds paths by joining text, without touching the disk; a part file's name depends only on its
 * target's path, so a later run arrives at the same one.
 */
#include "update/Places.h"

#include <cstdint>
#include <cstdio>

namespace tolvane::update {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::string CustomerFolderOf(const std::string& serverFolder, const std::string& companyCode) {
  return serverFolder + "/" + kCustomerFolders + "/" + companyCode;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('\\');
  // The backslash stays, so PartFileOf can take what follows as the name.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string PartFileOf(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  // FNV-1a over the name in capitals: the file system ignores letter case.
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Without the unsigned cast, bytes above 0x7F could sign-extend into the hash's upper bits.
    hash = (hash ^ static_cast<unsigned char>(upper)) * 16777619u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  std::string part = std::string(kPartPrefix) + hex + ".tmp";
  // The short name has 15 characters: after a 250-character folder, "a.exe" would get 265, so it
  // is cut to five, 255 in all.
  if (folder.size() + part.size() > kMaxPath && part.size() > name.size()) {
    part.resize(name.empty() ? 1 : name.size());
  }
  return folder + part;
}

}  // namespace tolvane::update
