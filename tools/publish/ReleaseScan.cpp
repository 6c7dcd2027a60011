/*
 * Lists what a release folder holds for the server folders in the mapping. ScanRelease goes
 * through the mapped folders in mapping order, reads one level of each, and records regular files
 * with their size and time. Subfolders are not entered; those without a mapping line of their own
 * are reported by name. IsListFile keeps the upgrade list and its companions out of the result.
 */
#include "tools/publish/ReleaseScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tools/publish/PublishError.h"
#include "update/Places.h"
#include "update/ReleaseCheck.h"

namespace tolvane::publish {

namespace fs = std::filesystem;

// The names count as list files in the product folder alone; a file of the same name elsewhere is
// an ordinary release file.
bool IsListFile(const std::string& serverFolder, const std::string& name) {
  if (serverFolder != std::string(update::kServerProductFolder) + "/") return false;
  const std::string list = update::kServerUpgradeList;
  return name == list || name == update::SignatureName(list) || name == list + ".manifest";
}

std::string ReleaseListPath(const std::string& releaseRoot) {
  // The leading slash must go: joining a path with "/x" would discard the release root and give
  // "/x".
  return (fs::path(releaseRoot) / std::string(update::kServerProductFolder).substr(1) /
          update::kServerUpgradeList)
      .string();
}

std::vector<ReleaseFolder> ScanRelease(const std::string& releaseRoot,
                                       const FolderMapping& mapping) {
  std::vector<ReleaseFolder> result;
  for (const MappedFolder& mapped : mapping.folders) {
    ReleaseFolder folder;
    folder.mapped = mapped;
    const fs::path host = fs::path(releaseRoot) / mapped.serverFolder.substr(1);
    std::error_code ec;
    if (!fs::is_directory(host, ec)) {
      throw PublishError(host.string() + ": missing (mapped as " + mapped.serverFolder + ")");
    }
    for (const auto& entry : fs::directory_iterator(host)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory()) {
        // Built in the mapping's own form, with a slash at the end: "/Tessaline/" and "bin" give
        // "/Tessaline/bin/", which can then be compared as plain text.
        const std::string sub = mapped.serverFolder + name + "/";
        const bool isMapped =
            std::any_of(mapping.folders.begin(), mapping.folders.end(),
                        [&](const MappedFolder& m) { return m.serverFolder == sub; });
        if (!isMapped && name != update::kCustomerFolders) folder.unmappedFolders.push_back(sub);
        continue;
      }
      // Links are followed, so a link to a regular file is listed like the file itself.
      if (!entry.is_regular_file() || IsListFile(mapped.serverFolder, name)) continue;
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) != 0) {
        throw PublishError(entry.path().string() + ": cannot be read");
      }
      ReleaseFile file;
      file.name = name;
      file.hostPath = entry.path().string();
      file.size = static_cast<std::int64_t>(st.st_size);
      file.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
      folder.files.push_back(file);
    }
    // Directory iteration has no defined order; sorting makes repeated scans of the same folder
    // agree.
    std::sort(folder.files.begin(), folder.files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.name < b.name; });
    std::sort(folder.unmappedFolders.begin(), folder.unmappedFolders.end());
    result.push_back(std::move(folder));
  }
  return result;
}

}  // namespace tolvane::publish
