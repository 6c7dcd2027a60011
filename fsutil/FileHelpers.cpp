/*
 * Checks, creates and deletes what Windows paths name, through the FileSystem passed in.
 * MakeDirChain turns a failure code into an exception, while the deletions ignore their outcome.
 * Searches run through FindEach callbacks, whose result says whether to go on.
 */
#include "fsutil/FileHelpers.h"

namespace tolvane::fsutil {

bool DirectoryExists(platform::FileSystem& fs, const std::string& path) {
  const auto attributes = fs.Attributes(path);
  return attributes && (*attributes & platform::kAttrDirectory) != 0;
}

void MakeDirChain(platform::FileSystem& fs, const std::string& path) {
  // Positions 1 to 3 never end a folder, so "C:\" itself is never made.
  for (std::size_t i = 3; i < path.size(); ++i) {
    // For "C:\A\B\f.txt" this makes "C:\A", then "C:\A\B"; parents must come first.
    if (path[i] != '\\') continue;
    const std::string folder = path.substr(0, i);
    if (DirectoryExists(fs, folder)) continue;
    const std::uint32_t code = fs.CreateFolder(folder);
    if (code != 0) throw InOutError(code);
  }
}

std::int32_t GetFileSizeByName(platform::FileSystem& fs, const std::string& path) {
  std::int32_t size = -1;
  fs.FindEach(path, [&size](const platform::FindEntry& entry) {
    // Sizes from 2 GiB up turn negative: 3221225472 becomes -1073741824, and exactly 4 GiB gives
    // 0.
    size = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.size & 0xFFFFFFFFu));
    return false;
  });
  return size;
}

void DeleteFilesByMask(platform::FileSystem& fs, const std::string& mask) {
  // The colon counts too, so "C:*.tmp" keeps "C:" as the prefix for each found name.
  const std::size_t folderEnd = mask.find_last_of("\\:");
  const std::string folder =
      folderEnd == std::string::npos ? std::string() : mask.substr(0, folderEnd + 1);
  fs.FindEach(mask, [&fs, &folder](const platform::FindEntry& entry) {
    fs.DeleteFile(folder + entry.name);  // fails on folders, read-only files, files in use
    return true;
  });
}

bool FileWithDosStampExists(platform::FileSystem& fs, const std::string& path) {
  return fs.LocalDosStamp(path).has_value();
}

void DeleteIfExists(platform::FileSystem& fs, const std::string& path) {
  const auto attributes = fs.Attributes(path);
  if (attributes && (*attributes & platform::kAttrDirectory) == 0) fs.DeleteFile(path);
}

}  // namespace tolvane::fsutil
