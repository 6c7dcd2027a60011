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

std::optional<std::int64_t> ListedFileLength(platform::FileSystem& fs, const std::string& path) {
  std::optional<std::int64_t> length;
  fs.FindEach(path, [&length](const platform::FindEntry& e) {
    if ((e.attributes & platform::kAttrDirectory) == 0) length = static_cast<std::int64_t>(e.size);
    return false;
  });
  return length;
}

std::string FolderOfMask(const std::string& mask) {
  const std::size_t folderEnd = mask.find_last_of("\\:");
  return folderEnd == std::string::npos ? std::string() : mask.substr(0, folderEnd + 1);
}

void DeleteFilesByMask(platform::FileSystem& fs, const std::string& mask) {
  const std::string folder = FolderOfMask(mask);
  fs.FindEach(mask, [&fs, &folder](const platform::FindEntry& entry) {
    fs.DeleteFile(folder + entry.name);  // fails on folders, read-only files, files in use
    return true;
  });
}

bool FileWithDosStampExists(platform::FileSystem& fs, const std::string& path) {
  return fs.LocalDosStamp(path).has_value();
}

bool FileExists(platform::FileSystem& fs, const std::string& path) {
  const auto attributes = fs.Attributes(path);
  return attributes && (*attributes & platform::kAttrDirectory) == 0;
}

void DeleteIfExists(platform::FileSystem& fs, const std::string& path) {
  if (FileExists(fs, path)) fs.DeleteFile(path);
}

}  // namespace tolvane::fsutil
